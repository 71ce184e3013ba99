/*
 * Lets the folder caches send requests through the caller's client. Each call is passed on, and
 * the pair that comes back is repacked as an answer that owns the record and carries the response
 * code as an int. The client is held by reference and must outlive this object.
 */
#include "api/cache_platform_client.h"

cache_platform::answer<FolderInfoCustom>
cache_platform_client::create_folders(const std::list<std::string>& names, long long parent_id,
                                      std::list<long long>& existing_ids) const
{
    const auto created = api_.create_folders(names, parent_id, true, &existing_ids, true);
    answer<FolderInfoCustom> result;
    result.status = static_cast<int>(created.second);
    // The client hands out the deepest folder; its top owns the chain.
    FolderInfoCustom* top = created.first;
    // When "a", "b" and "c" are nested, the client returns "c" and the climb ends at "a". A null
    // result skips the loop and leaves the record empty, with the status still set.
    while (top != nullptr && top->parent != nullptr)
        top = top->parent;
    result.record.reset(top);
    return result;
}

cache_platform::answer<FolderInfoCustom> cache_platform_client::get_folder(long long id,
                                                                           bool with_rights) const
{
    const auto fetched =
        api_.get_folder_infos(id, 0, with_rights ? apifunctions::Complete : apifunctions::Minimal);
    answer<FolderInfoCustom> result;
    result.record.reset(fetched.first);
    result.status = static_cast<int>(fetched.second);
    return result;
}

cache_platform::answer<FileInfoCustom> cache_platform_client::get_file(long long id) const
{
    const auto fetched = api_.get_file_infos(id, false);
    answer<FileInfoCustom> result;
    result.record.reset(fetched.first);
    result.status = static_cast<int>(fetched.second);
    return result;
}

int cache_platform_client::delete_folder(long long id) const
{
    return static_cast<int>(api_.delete_folder(id));
}

int cache_platform_client::delete_file(long long id) const
{
    return static_cast<int>(api_.delete_file(id, nullptr));
}
