/*
 * Fills the remote-folder slot with an object that forwards to two free functions. They are
 * declared by hand here, so both signatures must be kept equal to their definitions.
 */
#include "app/startup/remotefolders.h"

#include <memory>

// Declared here rather than through productservices.h, which brings the
// whole API client.
std::string remote_folder_path(long long folder_id);
std::string remote_element_path(long long root_id, long long object_id, bool is_file, ApiResponse& response);

std::string signed_in_remote_folders::getFolderPath(long long folderId) const
{
    return remote_folder_path(folderId);
}

std::string signed_in_remote_folders::get_element_path(long long rootId, long long objectId, bool isFile,
                                                       ApiResponse& response) const
{
    return remote_element_path(rootId, objectId, isFile, response);
}

void install_remote_folders()
{
    remotefolderservice_slot().install(std::make_shared<signed_in_remote_folders>());
}

bool remote_folders_installed()
{
    // Checks the dynamic type of the installed object: an empty slot and a different
    // implementation both give false.
    return dynamic_cast<signed_in_remote_folders*>(remotefolderservice_slot().get().get()) != nullptr;
}
