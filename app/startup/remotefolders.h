#pragma once

#include "storage/remotefolderservice.h"

// Installs the platform's answers behind the task lookup's seam; tells
// whether they are the ones installed.
void install_remote_folders();
bool remote_folders_installed();

// The task lookup's folder-path queries, answered by the platform.
class signed_in_remote_folders : public remotefolderservice
{
public:
    std::string getFolderPath(long long folderId) const override;
    std::string get_element_path(long long rootId, long long objectId, bool isFile,
                                 ApiResponse& response) const override;
};
