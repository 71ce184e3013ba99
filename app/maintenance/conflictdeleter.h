#pragma once

#include "app/maintenance/remoteroutine.h"

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>

class FileInfoCustom;

// "conflict": finds the conflict copies of a platform tree whose content
// equals a version of their base file or of another copy in the same folder,
// and with "fix" deletes them (with all their versions, not to the trash).
class conflictdeleter : public remoteroutine
{
public:
    conflictdeleter();
    ~conflictdeleter() override;

    static const std::string CONFLICT_REGEXP;

    // The name without its run of conflict suffixes; "" when it has none or
    // is made of nothing else.
    static std::string remove_conflict_from_filename(const std::string& name);
    static bool is_conflict_name(const std::string& name);

    // Walks the folder and its sub-folders, adding to both counters.
    void analyse_folder(FolderInfoCustom* folder, bool fix, unsigned int& conflicts,
                        unsigned int& false_conflicts);
    // The file's versions, asked of the platform until one answer brings them.
    const std::list<FileInfoCustom*>* get_cache_file_versions(long long file_id);

protected:
    void analyse_tree(FolderInfoCustom* tree, bool fix) override;

private:
    struct version_list;
    bool is_false_conflict(const FileInfoCustom& copy, const FolderInfoCustom& folder,
                           const std::string& base_name, const std::set<const FileInfoCustom*>& found);

    std::map<long long, std::unique_ptr<version_list>> versions;
};
