#include "app/startup/callbackfunctions.h"

#include "MiscClasses/logger.h"
#include "MiscClasses/tolvaneexception.h"
#include "api/apimanager.h"
#include "api/businessmethods.h"

#include <mutex>

namespace {

// Type of the platform's "user content deleted" exception.
constexpr int content_deleted_type = 12;

struct handler_slot
{
    std::mutex mutex;
    callbackfunctions::content_deleted_handler handler;
};

handler_slot& slot()
{
    static handler_slot instance;
    return instance;
}

void run_content_deleted()
{
    callbackfunctions::content_deleted_handler handler;
    {
        std::lock_guard<std::mutex> lock(slot().mutex);
        handler = slot().handler;
    }
    if (handler)
        handler();
    else
        logger::error_log(
            "[APP] Contenu de l'utilisateur supprime sur la plateforme : aucun gestionnaire d'erreurs "
            "n'est installe");
}

} // namespace

bool callbackfunctions::platform_version_frepeat_valid(const ApiResponse& answer)
{
    return answer != OtherError;
}

bool callbackfunctions::versions_list_frepeat_valid(
    const std::pair<ApiResponse, std::list<FileInfoCustom*>*>& answer)
{
    return answer.second != nullptr || answer.first != OtherError;
}

bool callbackfunctions::folder_infos_frepeat_valid(const folderreturnvalue& answer)
{
    if (answer.folder != nullptr || answer.status != OtherError)
        return true;
    logger::log("Validation de folder_infos_frepeat_valid erreur a cause d'un unknown");
    return false;
}

void callbackfunctions::update_api_informations(bool success, apimanager& manager,
                                                configurationmanager& configuration, apifunctions& api,
                                                accountinfos* account)
{
    if (success)
        return;
    try {
        businessmethods::handle_disconnection(manager, configuration, api, account);
    } catch (const tolvaneexception& error) {
        if (error.get_type() == content_deleted_type)
            run_content_deleted();
    }
}

void callbackfunctions::set_content_deleted_handler(content_deleted_handler handler)
{
    std::lock_guard<std::mutex> lock(slot().mutex);
    slot().handler = std::move(handler);
}

bool callbackfunctions::content_deleted_handler_installed()
{
    std::lock_guard<std::mutex> lock(slot().mutex);
    return static_cast<bool>(slot().handler);
}
