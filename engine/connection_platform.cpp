/*
 * Answers the connection questions through the shared apimanager, fetched again at each call, and
 * keeps no state itself.
 */
#include "engine/connection_platform.h"

#include "api/apimanager.h"
#include "storage/configurationmanager.h"

#include <memory>

bool apimanager_connection::disconnected()
{
    return apimanager::get_instance()->get_connection_state() == brinx::connectionstate::disconnected;
}

bool apimanager_connection::reconnect()
{
    // The old session is dropped before connecting; connect() reports success as 0.
    apimanager* manager = apimanager::get_instance();
    manager->disconnect(false);
    return manager->connect(configurationmanager::get_instance(), true) == 0;
}

int apimanager_connection::ping()
{
    const apifunctions api = apimanager::get_instance()->get_api();
    return api.ping();
}

bool apimanager_connection::answers()
{
    const apifunctions api = apimanager::get_instance()->get_api();
    auto answer = api.get_account_infos();
    // Takes ownership of the account so it is freed, though only the code matters here: an error
    // other than NoAnswer still counts as an answer.
    std::unique_ptr<accountinfos> account(answer.first);
    return answer.second != accountreturntype::NoAnswer;
}

void apimanager_connection::sign_out()
{
    apimanager::get_instance()->disconnect(false);
}
