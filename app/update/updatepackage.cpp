/*
 * Takes an update from the server's description to an unpacked folder, one gate after another.
 * fetch_verified() checks the URL and the name, reuses or downloads the package, compares its MD5,
 * then reads the file into memory once. The signature check, the archive reading and the unpacking
 * work on that one copy. An empty string means failure at any gate; refuse() also deletes the
 * package once there may be a file to delete.
 */
#include "app/update/updatepackage.h"

#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/md5methods.h"
#include "MiscClasses/tolvaneconstants.h"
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
#include <iostream>
#include <memory>

namespace updatepackage {

// The folder sits beside the downloaded packages, which is why fetch_verified() turns down a
// package with this same name.
const char* const UNPACKED_FOLDER = "unpacked";

namespace {

// A refused package: deleted, and said in the log as well as on the output.
bool refuse(const std::string& package, const std::string& why)
{
    std::cout << "Update refused: " << why << std::endl;
    logger::get_instance()->log("[APP] Mise a jour refusee (" + why + ") : paquet supprime " + package,
                                LoggingLevel::ERROR, guilogging::NO_GUI);
    genericfilesystem::delete_file_or_folder(package, false);
    return false;
}

} // namespace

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
    // The size test keeps a lone "/" from being stripped to an empty path.
    std::string folder = filesystem::get_updates_directory();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string fetch_verified(updateconfig& update_description, http_client& client, unsigned& request_id,
                           std::string& proxy_test_url)
{
    // The caller's description is changed: a URL without a scheme keeps the https prefix given
    // here after the call returns.
    updateconfig* update = &update_description;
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
    if (!genericfilesystem::is_safe_name(update->name) || update->name == UNPACKED_FOLDER) {
        std::cout << "Invalid package name: " << update->name << std::endl;
        logger::get_instance()->log("[APP] Mise a jour refusee : nom de paquet invalide", LoggingLevel::ERROR,
                                    guilogging::NO_GUI);
        return std::string();
    }
    // Set only after the URL and name have passed, so on an earlier return the caller's string
    // keeps its old value. The proxy must be applied to the client before the download is queued.
    proxy_test_url = scheme + "://" + joined(host, "proxy_detect");
    apply_proxy(client, configurationmanager::get_instance()->get_config(), proxy_test_url);
    const std::string folder = updates_folder();
    const std::string package = folder + "/" + update->name;
    bool reused = false;
    if (genericfilesystem::exists(package)) {
        // A package left by an earlier run saves the download, but still goes through the
        // signature and archive checks below. The empty test matters: without it, a failed hash
        // would match a description whose MD5 is empty.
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
        // The old file has been deleted by now, so a request that cannot be queued leaves no
        // package behind and needs no refuse().
        if (!client.async_download_file(request_id, update->url, http_client::GET, nullptr, "", package)) {
            std::cout << "Failed to create download request for URL: " << update->url << std::endl;
            return std::string();
        }
        std::cout << "Downloading update..." << std::endl;
        // The request is only queued until this call runs it; hashing the file any earlier would
        // find it missing or incomplete.
        client.process_requests();
        // The download's own status is not used: the checks below decide.
        const std::unique_ptr<http_response> finished(client.get_response(request_id));
        // The comparison is exact, letter case included. It shows that the file is the one the
        // server described; who released it is settled by the signature.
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
    // From here on the file on disk is not read again, so the bytes that get unpacked are the very
    // bytes whose signature was verified.
    const std::string content = file.readAll().toStdString();
    file.close();
    // Built from the numbers the server offered, for example "2.1.26". If the release was signed
    // under another version, the statement differs and the signature fails.
    const std::string version = std::to_string(update->major) + "." + std::to_string(update->minor) + "." +
                                std::to_string(update->patch);
    // Checked before the archive is read, so the tar headers of a package with a bad signature are
    // never parsed.
    if (!updatesignature::verify(updatesignature::release_statement(version, update->name, content),
                                 update->signature, updatesettings::public_key())) {
        refuse(package, "signature invalide");
        return std::string();
    }
    std::vector<updatearchive::entry> entries;
    const updatearchive::refusal why = updatearchive::read(content, entries);
    if (why != updatearchive::refusal::none) {
        refuse(package, updatearchive::describe(why));
        return std::string();
    }
    const std::string unpacked = folder + "/" + UNPACKED_FOLDER;
    boost::system::error_code ignored;
    // unpack() refuses a folder that exists, so the previous one has to go first. If this removal
    // fails, the error shows up as a failed unpack() and the package is refused.
    boost::filesystem::remove_all(unpacked, ignored);
    if (!updatearchive::unpack(content, entries, unpacked)) {
        refuse(package, "paquet impossible a deballer");
        return std::string();
    }
    std::cout << "Update downloaded successfully." << std::endl;
    // The package file stays beside the unpacked folder, where a later call can reuse it.
    return unpacked;
}

} // namespace updatepackage
