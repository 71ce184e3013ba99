#pragma once

#include "api/apifunctions.h"
#include "model/folder_rights_seams.h"

#include <functional>

// The disk protection's view of a folder's fields on the platform: each call
// runs on a fresh copy of a client (by default the connection manager's
// shared one), so it is safe from any thread.
class platform_folder_infos : public custom_folder_infos_source
{
public:
    using client_source = std::function<apifunctions()>;

    platform_folder_infos();
    explicit platform_folder_infos(client_source clients);

    genericcontainer<std::string> get_custom_folder_infos(long long folder_id, int depth,
                                                          std::list<std::string> fields) override;

private:
    client_source clients;
};
