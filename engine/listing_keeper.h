#pragma once

#include "model/cache_services.h"

#include <memory>

// A platform client for the folder caches that, when asked to, keeps a copy
// of the folder listing it last answered with rights (and the files'
// entries): the handler of a created folder hands it to the read ahead of
// the folder's files instead of having the folder listed again.
class listing_keeper : public cache_platform
{
public:
    listing_keeper(const cache_platform& platform, bool keep) : platform_(platform), keep_(keep) {}

    answer<FolderInfoCustom> create_folders(const std::list<std::string>& names, long long parent_id,
                                            std::list<long long>& existing_ids) const override;
    answer<FolderInfoCustom> get_folder(long long id, bool with_rights) const override;
    answer<FileInfoCustom> get_file(long long id) const override;
    int delete_folder(long long id) const override;
    int delete_file(long long id) const override;

    // The kept listing of that folder (its own fields and its files), or null.
    std::unique_ptr<FolderInfoCustom> take(long long id);

private:
    const cache_platform& platform_;
    const bool keep_;
    mutable std::unique_ptr<FolderInfoCustom> kept_;
};
