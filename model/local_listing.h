#pragma once

#include "MiscClasses/serviceslot.h"

#include <memory>
#include <string>

class FolderInfoCustom;

// What the listing needs of the sync filter, a layer above: installed at
// start-up; until then nothing is ignored.
class listing_filter
{
public:
    virtual ~listing_filter() = default;
    virtual bool is_ignored_folder_for_upload(const std::string& path) = 0;
    virtual bool is_ignored_file_for_upload(const std::string& path, bool flag) = 0;
    // An entry whose own name is not UTF-8: left out of the listing, never
    // synchronised; the filter tells the user.
    virtual void refused_name(const std::string& path) = 0;
};

// The tree of a local folder as the sync tree's nodes.
class local_listing
{
public:
    // Owned by the caller; null when it cannot be listed. Links to folders
    // are not entered.
    static FolderInfoCustom* get_folder_infos(const std::string& path);
    static FolderInfoCustom* get_path_infos(const std::string& path, FolderInfoCustom* parent);
    // The same tree without each node's own absolute path (about 200 bytes
    // a node): for a listing compared and kept by names, like the trees
    // read from the caches, whose paths are built from the parents.
    static FolderInfoCustom* get_folder_names(const std::string& path);
    // Whether every name of the first tree is in the second.
    static bool compare_listings(const FolderInfoCustom* first, const FolderInfoCustom* second);

private:
    static FolderInfoCustom* list(const std::string& path, FolderInfoCustom* parent, bool with_paths);
};

// The start-up installs the sync filter; empty: nothing is ignored.
serviceslot<listing_filter>& listing_filter_slot();
