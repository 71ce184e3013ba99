/*
 * Decides which platform answers are worth another attempt and repairs the connection after a
 * failed one. The validators are handed to the retry loop, which calls update_api_informations
 * after each attempt.
 */
#include "app/startup/callbackfunctions.h"

#include "MiscClasses/logger.h"
#include "MiscClasses/tolvaneexception.h"
#include "api/apimanager.h"
#include "api/businessmethods.h"

namespace {

// Type of the platform's "user content deleted" exception.
constexpr int content_deleted_type = 12;

void run_content_deleted()
{
    if (const auto handler = callbackfunctions::content_deleted_handler_slot().get())
        handler->handle();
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
    // A list counts even beside OtherError. Without one, a definite answer such as NotFound is
    // accepted too, so the caller must expect a null list.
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
    // A good attempt leaves the connection untouched.
    if (success)
        return;
    try {
        businessmethods::handle_disconnection(manager, configuration, api, account);
    } catch (const tolvaneexception& error) {
        if (error.get_type() == content_deleted_type)
            run_content_deleted();
    }
}

serviceslot<callbackfunctions::content_deleted_handler>& callbackfunctions::content_deleted_handler_slot()
{
    static serviceslot<content_deleted_handler> slot;
    return slot;
}
