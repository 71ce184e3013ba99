#include "app/update/updatetask.h"

#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/conversions.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/macoswrapper.h"
#include "MiscClasses/md5methods.h"
#include "MiscClasses/miscmethods.h"
#include "MiscClasses/tolvaneconstants.h"
#include "api/jsonparsing.h"
#include "app/update/updatearchive.h"
#include "app/update/updatesettings.h"
#include "app/update/updatesignature.h"
#include "http/http_client.h"
#include "http/http_response.h"
#include "http/httpmethods.h"
#include "http/proxy.h"
#include "storage/configurationmanager.h"
#include "storage/userconfig.h"

#include <QFile>
#include <boost/filesystem/operations.hpp>
#include <exception>
#include <iostream>

const char* const updatetask::UNPACKED_FOLDER = "unpacked";

namespace {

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

// A refused package: deleted, and said in the log as well as on the output.
bool refuse(const std::string& package, const std::string& why)
{
    std::cout << "Update refused: " << why << std::endl;
    logger::get_instance()->log("[APP] Mise a jour refusee (" + why + ") : paquet supprime " + package,
                                LoggingLevel::ERROR, guilogging::NO_GUI);
    genericfilesystem::delete_file_or_folder(package, false);
    return false;
}

void apply_proxy(http_client& client, const userconfig& config, const std::string& proxy_test_url)
{
    Proxy::applyConfig(config.proxy, client, proxy_test_url, tolvaneconstants::UPDATE_SERVER_HEADER);
}

std::string joined(const std::string& base, const std::string& piece)
{
    std::string left = base;
    while (!left.empty() && left.back() == '/')
        left.pop_back();
    std::string right = piece;
    while (!right.empty() && right.front() == '/')
        right.erase(0, 1);
    return left + "/" + right;
}

std::string updates_folder()
{
    std::string folder = filesystem::get_updates_directory();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::unique_ptr<updateconfig> ask_server(http_client& client, const userconfig& config)
{
    apply_proxy(client, config, joined(updatesettings::server_url(), "proxy_detect"));
    const std::unique_ptr<http_response> answer =
        updatetask::get_response(client, updatesettings::server_url() + updatetask::get_parameters(config));
    if (!answer || answer->http_code != 200)
        return nullptr;
    return std::unique_ptr<updateconfig>(jsonparsing::get_update_config(answer->body));
}

// Download and checks of the package; the unpacked folder, or "".
std::string fetch_verified(const std::unique_ptr<updateconfig>& update, http_client& client,
                           unsigned& request_id, std::string& proxy_test_url)
{
    std::cout << "Starting the update process..." << std::endl;
    // Packages come only over TLS: a URL without a scheme is an https one.
    if (update->url.find("://") == std::string::npos)
        update->url = "https://" + update->url;
    std::cout << "Binary URL: " << update->url << std::endl;
    std::string scheme, host, path;
    int port = 0;
    if (!httpmethods::parse_url(update->url, scheme, host, port, path) || port < 1 || scheme != "https") {
        std::cout << "Invalid URL: " << update->url << std::endl;
        return std::string();
    }
    // The server's name becomes a file of the updates folder: a plain name only.
    if (!genericfilesystem::is_safe_name(update->name) || update->name == updatetask::UNPACKED_FOLDER) {
        std::cout << "Invalid package name: " << update->name << std::endl;
        logger::get_instance()->log("[APP] Mise a jour refusee : nom de paquet invalide", LoggingLevel::ERROR,
                                    guilogging::NO_GUI);
        return std::string();
    }
    proxy_test_url = scheme + "://" + joined(host, "proxy_detect");
    apply_proxy(client, configurationmanager::get_instance()->get_config(), proxy_test_url);
    const std::string folder = updates_folder();
    const std::string package = folder + "/" + update->name;
    bool reused = false;
    if (genericfilesystem::exists(package)) {
        const std::string stored = md5methods::hash(package);
        reused = !stored.empty() && stored == update->md5;
        if (reused)
            std::cout << "File already exists with matching hash." << std::endl;
        else {
            std::cout << "Deleting existing file: " << package << std::endl;
            genericfilesystem::delete_file_or_folder(package, false);
        }
    }
    if (!reused) {
        if (!client.async_download_file(request_id, update->url, http_client::GET, nullptr, "", package)) {
            std::cout << "Failed to create download request for URL: " << update->url << std::endl;
            return std::string();
        }
        std::cout << "Downloading update..." << std::endl;
        client.process_requests();
        // The download's own status is not used: the checks below decide.
        const std::unique_ptr<http_response> finished(client.get_response(request_id));
        const std::string downloaded = md5methods::hash(package);
        if (downloaded.empty() || downloaded != update->md5) {
            std::cout << "Downloaded file hash mismatch or empty hash." << std::endl;
            refuse(package, "empreinte MD5 differente de celle annoncee");
            return std::string();
        }
    }
    QFile file(QString::fromStdString(package));
    if (!file.open(QIODevice::ReadOnly)) {
        refuse(package, "paquet illisible");
        return std::string();
    }
    const std::string content = file.readAll().toStdString();
    file.close();
    if (!updatesignature::verify(content, update->signature, updatesettings::public_key())) {
        refuse(package, "signature invalide");
        return std::string();
    }
    std::vector<updatearchive::entry> entries;
    const updatearchive::refusal why = updatearchive::read(content, entries);
    if (why != updatearchive::refusal::none) {
        refuse(package, updatearchive::describe(why));
        return std::string();
    }
    const std::string unpacked = folder + "/" + updatetask::UNPACKED_FOLDER;
    boost::system::error_code ignored;
    boost::filesystem::remove_all(unpacked, ignored);
    if (!updatearchive::unpack(content, entries, unpacked)) {
        refuse(package, "paquet impossible a deballer");
        return std::string();
    }
    std::cout << "Update downloaded successfully." << std::endl;
    return unpacked;
}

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
    if (!check_update())
        status("TV_GUI_START_MSG");
}

std::string updatetask::get_parameters(const userconfig& config)
{
    int major = 0, minor = 0, patch = 0;
    macoswrapper::get_mac_os_x_version(major, minor, patch);
    std::string os_version = std::to_string(major) + "." + std::to_string(minor);
    if (patch > 0)
        os_version += "." + std::to_string(patch);
    return std::string(tolvaneconstants::UPDATE_VERSION_PATH) + "?version=" + get_current_version() +
           "&os=linux&os_version=" + os_version + "&platform=" + conversions::url_encode(config.apiHost);
}

std::unique_ptr<http_response> updatetask::get_response(http_client& client, const std::string& url)
{
    unsigned int id = 0;
    if (!client.async_request(id, url, http_client::GET, static_cast<const std::list<std::string>*>(nullptr),
                              std::string()))
        return nullptr;
    client.process_requests();
    return std::unique_ptr<http_response>(client.get_response(id));
}

bool updatetask::check_update()
{
    status("TV_GUI_CHECKING_UPDATES_MSG");
    const userconfig config = configurationmanager::get_instance()->get_config();
    http_client client = update_client();
    std::unique_ptr<updateconfig> update = ask_server(client, config);
    if (!update || !is_update(updates_folder(), update))
        return false;
    unsigned request_id = 0;
    std::string proxy_test_url = joined(updatesettings::server_url(), "proxy_detect");
    return do_update(update, client, request_id, proxy_test_url);
}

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
    const std::string unpacked = fetch_verified(update, client, request_id, proxy_test_url);
    if (unpacked.empty())
        return false;
    std::cout << "Launching update." << std::endl;
    return launchUpdate(unpacked);
}

bool updatetask::launchUpdate(const std::string& path)
{
    std::cout << "Launching update process..." << std::endl << "Update path: " << path << std::endl;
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

bool updatetask::check_update_service()
{
    return false;
}

std::string updatetask::get_current_version()
{
    return std::to_string(running_major) + "." + std::to_string(running_minor) + "." +
           std::to_string(running_patch);
}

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
    if (!update)
        return std::string();
    unsigned request_id = 0;
    std::string proxy_test_url;
    return fetch_verified(update, client, request_id, proxy_test_url);
}
