#pragma once

#include "api/apifunctions.h"
#include "model/tree_platform_client.h"

// The tree model's platform requests, answered by the caller's client. The
// client must outlive the adapter and is used from one thread at a time.
class tree_platform_adapter : public tree_platform_client
{
public:
    explicit tree_platform_adapter(const apifunctions& api) : api_(api) {}

    std::pair<std::unique_ptr<FolderInfoCustom>, int> get_folder_infos(long long folder_id, int depth,
                                                                       int folder_mode) override;
    std::vector<locked_file> get_locked_files(long long folder_id) override;
    file_parent_answer get_file_parent_id(long long file_id) override;
    folder_rights_answer get_folder_rights(long long folder_id) override;
    int is_child_of(long long root_id, long long folder_id) override;

private:
    const apifunctions& api_;
};
