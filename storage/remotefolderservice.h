#pragma once

#include <memory>
#include <string>

#include "MiscClasses/apiresponse_code.h"
#include "MiscClasses/serviceslot.h"

// The two folder-path queries of the platform API client that the task lookup
// needs. The API subsystem registers its implementation at start-up.
class remotefolderservice
{
public:
    virtual ~remotefolderservice() = default;
    // Ids of the folder's ancestors separated by "/", or "404", "403", "401",
    // "no_connection".
    virtual std::string getFolderPath(long long folderId) const = 0;
    // Path of the object below rootId, with the API result code in response.
    virtual std::string get_element_path(long long rootId, long long objectId, bool isFile,
                                         ApiResponse& response) const = 0;
};

// The seam's implementation, installed at start-up.
serviceslot<remotefolderservice>& remotefolderservice_slot();
