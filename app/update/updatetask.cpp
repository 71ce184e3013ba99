/*
 * Runs the self-update from the version request to the launch. exec() calls check_update(), which
 * asks the server, compares versions in is_update(), and lets do_update() fetch the package and
 * hand its folder to launchUpdate(). A failed step yields null, false or an empty string, and the
 * steps after it are skipped. get_update_version() and get_update_path() go the same way but stop
 * earlier and launch nothing. The functions are static and keep no state between calls, apart from
 * what the updates folder holds.
 */
#include "app/update/updatetask.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/macoswrapper.h"
#include "MiscClasses/miscmethods.h"
#include "MiscClasses/tolvaneconstants.h"
#include "api/jsonparsing.h"
#include "app/update/updatepackage.h"
#include "app/update/updatesettings.h"
#include "http/http_client.h"
#include "http/http_response.h"
#include "storage/configurationmanager.h"
#include "storage/userconfig.h"

#include <exception>
#include <iostream>

namespace {

// These three numbers are both what the server is told and what its offer is compared with, so a
// release must raise them or it will be offered to itself again.
constexpr unsigned int running_major = 2;
constexpr unsigned int running_minor = 1;
constexpr unsigned int running_patch = 25;
// A server that stops answering does not hold the checking thread for ever.
constexpr unsigned long long request_timeout_seconds = 60;

std::string text_of(const std::string& key)
{
    return internationalizationmanager::get_instance()->get_translation_for(key);
}

void status(const std::string& key)
{
    logger::get_instance()->log(text_of(key), LoggingLevel::INFO, guilogging::STATUS);
}

// Null covers a request that could not be made, a missing answer, a status other than 200 and an
// answer the parser gives no object for; callers need one test for them all.
std::unique_ptr<updateconfig> ask_server(http_client& client, const userconfig& config)
{
    updatepackage::apply_proxy(client, config,
                               updatepackage::joined(updatesettings::server_url(), "proxy_detect"));
    // server_url() ends without a slash, so the path from get_parameters() has to start with one.
    const std::unique_ptr<http_response> answer =
        updatetask::get_response(client, updatesettings::server_url() + updatetask::get_parameters(config));
    if (!answer || answer->http_code != 200)
        return nullptr;
    return std::unique_ptr<updateconfig>(jsonparsing::get_update_config(answer->body));
}

// check_update() and get_update_path() use the same client for the version request and the package
// download, so the timeout is set for both.
http_client update_client()
{
    http_client client;
    client.set_timeout(request_timeout_seconds);
    return client;
}

} // namespace

updatetask::updatetask(boost::posix_time::time_duration period, unsigned count)
    : crontask(period, static_cast<int>(count))
{
}

void updatetask::exec()
{
    // check_update() has replaced the status line with the "checking" message. The start message
    // is put back when nothing was launched; after a launch the line is left as it is.
    if (!check_update())
        status("TV_GUI_START_MSG");
}

std::string updatetask::get_parameters(const userconfig& config)
{
    int major = 0, minor = 0, patch = 0;
    macoswrapper::get_mac_os_x_version(major, minor, patch);
    std::string os_version = std::to_string(major) + "." + std::to_string(minor);
    // A patch of 0 is left out: 10.4.0 is sent as "10.4" and 10.4.3 as "10.4.3".
    if (patch > 0)
        os_version += "." + std::to_string(patch);
    return std::string(tolvaneconstants::UPDATE_VERSION_PATH) + "?version=" + get_current_version() +
           "&os=linux&os_version=" + os_version + "&platform=" + conversions::url_encode(config.apiHost);
}

std::unique_ptr<http_response> updatetask::get_response(http_client& client, const std::string& url)
{
    unsigned int id = 0;
    // The cast gives the null pointer a definite type for the call. The id is filled in here and
    // is the key to the answer once process_requests() has run.
    if (!client.async_request(id, url, http_client::GET, static_cast<const std::list<std::string>*>(nullptr),
                              std::string()))
        return nullptr;
    client.process_requests();
    // The unique_ptr takes over the raw pointer, so the caller owns the answer, which may be null.
    return std::unique_ptr<http_response>(client.get_response(id));
}

bool updatetask::check_update()
{
    status("TV_GUI_CHECKING_UPDATES_MSG");
    const userconfig config = configurationmanager::get_instance()->get_config();
    http_client client = update_client();
    std::unique_ptr<updateconfig> update = ask_server(client, config);
    // The null test must come first because is_update() dereferences the description. An offer
    // that is not newer ends the check here, with the updates folder deleted.
    if (!update || !is_update(updatepackage::updates_folder(), update))
        return false;
    unsigned request_id = 0;
    std::string proxy_test_url = updatepackage::joined(updatesettings::server_url(), "proxy_detect");
    return do_update(update, client, request_id, proxy_test_url);
}

// More than a question: on false it also deletes the given folder, with any package or unpacked
// update in it. 2.1.26 against the running 2.1.25 returns true; an equal 2.1.25 returns false and
// clears the folder.
bool updatetask::is_update(const std::string& folder, const std::unique_ptr<updateconfig>& update)
{
    const version_tuple running(running_major, running_minor, running_patch);
    const version_tuple offered(update->major, update->minor, update->patch);
    if (miscmethods::compare_versions(running, offered) < 0)
        return true;
    genericfilesystem::delete_file_or_folder(folder, false);
    return false;
}

bool updatetask::do_update(const std::unique_ptr<updateconfig>& update, http_client& client,
                           unsigned& request_id, std::string& proxy_test_url)
{
    // The string is empty for any failed gate, which fetch_verified() has already reported, so
    // nothing is logged again here.
    const std::string unpacked = updatepackage::fetch_verified(*update, client, request_id, proxy_test_url);
    if (unpacked.empty())
        return false;
    std::cout << "Launching update." << std::endl;
    return launchUpdate(unpacked);
}

bool updatetask::launchUpdate(const std::string& path)
{
    std::cout << "Launching update process..." << std::endl << "Update path: " << path << std::endl;
    // An exception from the launch is turned into false, so it does not escape into the thread
    // that runs the check.
    try {
        const bool launched = macoswrapper::launchUpdate(path);
        if (!launched)
            std::cout << "macoswrapper::launchUpdate completed." << std::endl;
        return launched;
    } catch (const std::exception& error) {
        // The program goes on; the next check tries again.
        logger::get_instance()->log(std::string("[APP] Lancement de la mise a jour impossible : ") +
                                        error.what(),
                                    LoggingLevel::ERROR, guilogging::NO_GUI);
        return false;
    }
}

// Answers with a constant and contacts no server, so it returns at once; a caller cannot learn
// from it whether an update exists.
bool updatetask::check_update_service()
{
    return false;
}

std::string updatetask::get_current_version()
{
    return std::to_string(running_major) + "." + std::to_string(running_minor) + "." +
           std::to_string(running_patch);
}

// Sends a request on each call and blocks until it is done. The offered version is returned even
// when it is not newer than the running one, and the updates folder is not deleted; an empty
// string means no usable answer.
std::string updatetask::get_update_version()
{
    http_client client = update_client();
    const std::unique_ptr<updateconfig> update =
        ask_server(client, configurationmanager::get_instance()->get_config());
    if (!update)
        return std::string();
    return std::to_string(update->major) + "." + std::to_string(update->minor) + "." +
           std::to_string(update->patch);
}

std::string updatetask::get_update_path()
{
    std::cout << "Starting get_update_path..." << std::endl;
    http_client client = update_client();
    const std::unique_ptr<updateconfig> update =
        ask_server(client, configurationmanager::get_instance()->get_config());
    // As in check_update(), an offer that is not newer also deletes the updates folder, so a path
    // returned by an earlier call may no longer exist.
    if (!update || !is_update(updatepackage::updates_folder(), update))
        return std::string();
    unsigned request_id = 0;
    // May start empty, because fetch_verified() sets it before applying the proxy.
    std::string proxy_test_url;
    return updatepackage::fetch_verified(*update, client, request_id, proxy_test_url);
}
