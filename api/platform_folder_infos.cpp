/*
 * Answers a query for folder fields by asking the client source for a client on every call and
 * passing the arguments on; the default source looks up the manager when called, not at
 * construction.
 */
#include "api/platform_folder_infos.h"

#include "api/apimanager.h"

platform_folder_infos::platform_folder_infos()
    : platform_folder_infos([] { return apimanager::get_instance()->get_api(); })
{
}

platform_folder_infos::platform_folder_infos(client_source clients) : clients(std::move(clients)) {}

genericcontainer<std::string> platform_folder_infos::get_custom_folder_infos(long long folder_id, int depth,
                                                                             std::list<std::string> fields)
{
    const apifunctions client = clients();
    return client.get_custom_folder_infos(folder_id, depth, fields);
}
