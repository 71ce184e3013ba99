#include "api/reportupload.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/md5methods.h"
#include "MiscClasses/tolvaneconstants.h"
#include "api/supportcredentials.h"
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "storage/configurationmanager.h"

#include <QString>
#include <boost/filesystem.hpp>

#include <fstream>
#include <memory>

namespace {

void log_line(const QString& text)
{
    logger::get_instance()->log(text.toStdString(), LoggingLevel::INFO, guilogging::NO_GUI);
}

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// One folder level: its id, or 0 with the result code in `code`.
long long folder_level(const reportuploadoperations& operations, const std::string& name, long long parent,
                       int& code)
{
    const std::pair<FolderInfoCustom*, ApiResponse> made =
        operations.create_folder(name, parent, true, nullptr, false);
    std::unique_ptr<FolderInfoCustom> folder(made.first);
    code = static_cast<int>(made.second);
    return folder ? folder->id : 0;
}

bool list_files(const std::string& report, bool isFolder, std::vector<std::string>& files)
{
    if (!isFolder) {
        files.push_back(report);
        return true;
    }
    std::vector<boost::filesystem::path> entries;
    try {
        for (const auto& entry : boost::filesystem::directory_iterator(conversions::utf8_to_path(report)))
            entries.push_back(entry.path());
    } catch (const std::exception&) {
        log_line(QString("[LOG] erreur export : impossible de lister le contenu de '%1'").arg(q(report)));
        return false;
    }
    for (const boost::filesystem::path& entry : entries) {
        bool error = false;
        const bool regular = genericfilesystem::is_file(entry, &error);
        if (error) {
            log_line(QString("[LOG] erreur export : impossible de verifier si '%1' est un fichier")
                         .arg(q(conversions::path_to_utf8(entry))));
            return false;
        }
        if (regular)
            files.push_back(conversions::path_to_utf8(entry));
    }
    return true;
}

bool upload_file(const reportuploadoperations& operations, const std::string& path, long long folder)
{
    const QString local = q(path);
    const std::string md5 = md5methods::hash(path);
    if (md5.empty()) {
        log_line(QString("[LOG] erreur export : echec calcul md5 '%1'").arg(local));
        return false;
    }
    std::unique_ptr<FileInfoCustom> created(
        operations.create_empty_file(genericfilesystem::get_file_name(path), folder, md5).first);
    if (!created) {
        log_line(QString("[LOG] erreur export : impossible de creer le fichier distant '%1'").arg(local));
        return false;
    }
    if (created->hash == md5)
        return true; // the platform already holds this content
    std::unique_ptr<FileInfoCustom> sent(operations.modify_file(path, created->id));
    if (!sent) {
        operations.delete_file(created->id);
        log_line(QString("[LOG] erreur export : impossible de modifier le fichier distant '%1'").arg(local));
        return false;
    }
    if (sent->hash != md5) {
        operations.delete_file(created->id);
        log_line(QString("[LOG] erreur export : md5 local et distant diff?rents pour '%1'").arg(local));
        return false;
    }
    return true;
}

bool contains_any(const std::string& path, const std::vector<std::string>& secrets)
{
    std::size_t longest = 0;
    for (const std::string& secret : secrets)
        longest = std::max(longest, secret.size());
    if (longest == 0)
        return false;
    std::ifstream in(path, std::ios::binary);
    std::string window;
    char buffer[64 * 1024];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        window.append(buffer, static_cast<std::size_t>(in.gcount()));
        for (const std::string& secret : secrets)
            if (window.find(secret) != std::string::npos)
                return true;
        // Keep enough of the tail for a secret cut between two reads.
        if (window.size() > longest)
            window.erase(0, window.size() - longest + 1);
    }
    return false;
}

} // namespace

namespace reportupload {

bool holds_secret(const std::string& path, const std::vector<std::string>& secrets)
{
    std::string name = genericfilesystem::get_file_name(path);
    const std::string archive = ".tvarch";
    if (name.size() > archive.size() &&
        name.compare(name.size() - archive.size(), archive.size(), archive) == 0)
        name.erase(name.size() - archive.size());
    const std::string& database = tolvaneconstants::CONFIG_DB_NAME;
    if (name == database || name == database + "-journal" || name == database + "-wal" ||
        name == database + "-shm")
        return true;
    return contains_any(path, secrets);
}

std::vector<std::string> current_secrets()
{
    const userconfig config = configurationmanager::get_instance()->get_config();
    std::vector<std::string> secrets;
    // Very short values would match ordinary text; no real secret is that short.
    for (const std::string& secret :
         {config.access_token, config.refresh_token, config.proxy.proxypass, supportcredentials::password()})
        if (secret.size() >= 6)
            secrets.push_back(secret);
    return secrets;
}

bool upload(const reportuploadoperations& operations, const std::string& report, bool isFolder,
            long long parentId, const std::string& platform, const std::string& user,
            const std::string& folderName)
{
    if (FolderInfoCustom::isVirtualFolder(parentId)) {
        log_line(QString("[LOG] erreur export : le dossier id=%1 est un dossier virtuel").arg(parentId));
        parentId = 0;
    }
    if (report.empty()) {
        log_line("[LOG] erreur export : le dossier de rapport n'est pas defini");
        return false;
    }
    if (parentId == 0) {
        log_line("[LOG] erreur export : ID dossier invalide");
        return false;
    }
    if (platform.empty()) {
        log_line("[LOG] erreur export : la plateforme n'est pas defini");
        return false;
    }
    if (user.empty()) {
        log_line("[LOG] erreur export : le nom d'utilisateur n'est pas defini");
        return false;
    }
    if (folderName.empty()) {
        log_line("[LOG] erreur export : le nom du dossier n'est pas defini");
        return false;
    }
    int code = 0;
    const long long first = folder_level(operations, platform, parentId, code);
    if (first == 0) {
        log_line(
            QString("[LOG] erreur export : impossible de recupere ou cree le dossier distant '%1', cause=%2")
                .arg(q(platform), QString::number(code)));
        return false;
    }
    const long long second = folder_level(operations, user, first, code);
    if (second == 0) {
        log_line(
            QString(
                "[LOG] erreur export : impossible de recupere ou cree le dossier distant '%1/%2', cause=%3")
                .arg(q(platform), q(user), QString::number(code)));
        return false;
    }
    const long long folder = folder_level(operations, folderName, second, code);
    if (folder == 0) {
        log_line(QString("[LOG] erreur export : impossible de recuperer ou cree le dossier distant "
                         "'%1/%2/%3', cause=%4")
                     .arg(q(platform), q(user), q(folderName), QString::number(code)));
        return false;
    }

    std::vector<std::string> files;
    if (!list_files(report, isFolder, files))
        return false;
    const std::vector<std::string> secrets = current_secrets();
    for (const std::string& path : files) {
        if (holds_secret(path, secrets)) {
            log_line(QString("[LOG] export : fichier non envoye, il contient des donnees secretes '%1'")
                         .arg(q(path)));
            continue;
        }
        if (!upload_file(operations, path, folder))
            return false;
    }
    return true;
}

} // namespace reportupload
