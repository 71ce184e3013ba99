// Helpers of the remote file tests that need the platform client.
#include "tests/engine/remotefile_platform.h"

#include "api/apimanager.h"
#include "api/cache_platform_client.h"
#include "model/FileInfoCustom.h"
#include "model/folders_manager.h"

namespace enginetest {

// Takes ownership of the node, which is moved on into the folder registry, so the caller's pointer
// is empty afterwards.
void recordDownloadedFile(int task, const std::string& path, std::unique_ptr<FileInfoCustom> node)
{
    folders_manager::get_instance()->add_remote_file_to_lists(
        task, path, std::move(node), cache_platform_client(apimanager::get_instance()->get_api()));
}

// Hands back only the result's code as a plain int, so tests that include the header need none of
// the registry's types.
int attachRemoteFolder(int task, long long folder, long long parent)
{
    return folders_manager::get_instance()
        ->add_folder_to_remote_list(task, folder, parent,
                                    cache_platform_client(apimanager::get_instance()->get_api()))
        .code;
}

} // namespace enginetest
