#pragma once

// The task lookup's folder-path queries answered by the platform. The seam's
// header and the API client's cannot meet in one file (each names its own
// result type), so only these two functions are seen by the start-up.
void install_remote_folders();
bool remote_folders_installed();

#ifdef RUVED_REMOTE_FOLDERS_IMPLEMENTATION
#include "storage/remotefolderservice.h"

// The task lookup's folder-path queries, answered by the platform.
class signed_in_remote_folders : public remotefolderservice
{
public:
    std::string getFolderPath(long long folderId) const override;
    std::string get_element_path(long long rootId, long long objectId, bool isFile,
                                 ApiResponse& response) const override;
};
#endif
