/*
 * Passes the tree model's requests to the API client and reshapes the answers: raw node pointers
 * become owned ones, and API status codes become plain ints. It keeps no state beyond the
 * reference to the client, so each call is a fresh request.
 */
#include "api/tree_platform_adapter.h"

std::pair<std::unique_ptr<FolderInfoCustom>, int>
tree_platform_adapter::get_folder_infos(long long folder_id, int depth, int folder_mode)
{
    const auto fetched =
        api_.get_folder_infos(folder_id, depth, static_cast<apifunctions::FolderMode>(folder_mode));
    return {std::unique_ptr<FolderInfoCustom>(fetched.first), static_cast<int>(fetched.second)};
}

std::vector<locked_file> tree_platform_adapter::get_locked_files(long long folder_id)
{
    // Owned at once, so a throwing step below frees what is left.
    std::vector<std::unique_ptr<FileInfoCustom>> nodes;
    for (FileInfoCustom* node : api_.get_locked_files(folder_id))
        nodes.emplace_back(node);
    std::vector<locked_file> files;
    files.reserve(nodes.size());
    for (auto& node : nodes) {
        locked_file entry;
        // The parent's id must be read before the move below, which leaves node empty. A file
        // without a parent keeps the entry's default folder id.
        if (node->parent != nullptr)
            entry.parent_folder_id = node->parent->id;
        entry.file = std::move(node);
        files.push_back(std::move(entry));
    }
    return files;
}

file_parent_answer tree_platform_adapter::get_file_parent_id(long long file_id)
{
    const auto fetched = api_.get_file_parent_id(file_id);
    file_parent_answer answer;
    answer.status = static_cast<int>(fetched.second);
    answer.parent_id = fetched.first;
    return answer;
}

// Asks for three named fields and reads them from a container keyed by name. On any status but Ok
// the rights keep the defaults of folder_rights_answer, so callers should look at the status
// first.
folder_rights_answer tree_platform_adapter::get_folder_rights(long long folder_id)
{
    const genericcontainer<std::string> fields =
        api_.get_custom_folder_infos(folder_id, 1, {"can_download", "can_write", "can_delete"});
    folder_rights_answer answer;
    answer.status = static_cast<int>(fields.get<ApiResponse>("return_value"));
    // The rights are there only when the folder was answered.
    if (answer.status == ApiResponse::Ok) {
        answer.can_download = fields.get<bool>("can_download");
        answer.can_write = fields.get<bool>("can_write");
        answer.can_delete = fields.get<bool>("can_delete");
    }
    return answer;
}

int tree_platform_adapter::is_child_of(long long root_id, long long folder_id)
{
    return static_cast<int>(api_.is_child_of(root_id, folder_id));
}
