#pragma once

#include "api/apifunctions.h"
#include "model/cache_services.h"

// The folder caches' view of a platform client: the caller's client, used
// for the requests one cache operation makes.
class cache_platform_client : public cache_platform
{
public:
    explicit cache_platform_client(const apifunctions& api) : api_(api) {}

    answer<FolderInfoCustom> create_folders(const std::list<std::string>& names, long long parent_id,
                                            std::list<long long>& existing_ids) const override;
    answer<FolderInfoCustom> get_folder(long long id, bool with_rights) const override;
    answer<FileInfoCustom> get_file(long long id) const override;
    int delete_folder(long long id) const override;
    int delete_file(long long id) const override;

private:
    const apifunctions& api_;
};
