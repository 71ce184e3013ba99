#include "MiscClasses/appfilesystem.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/genericfilesystem_log.h"
#include "MiscClasses/macoswrapper.h"
#include "MiscClasses/miscmethods.h"
#include "MiscClasses/tolvaneconstants.h"
#include "platform/paths.h"
#include "platform/private_folder_memo.h"

#include <QDir>
#include <boost/filesystem.hpp>
#include <unistd.h>

namespace {

const char* const base_folder_name = ".Brindlecove Ruved";
const char* const temp_folder_name = "Brindlecove Ruved";

// The path-append rule: one "/" between the two texts.
std::string append(const std::string& path, const std::string& name)
{
    if ((!path.empty() && path.back() == '/') || (!name.empty() && name.front() == '/'))
        return path + name;
    return path + "/" + name;
}

std::string form_c(const std::string& path)
{
    return conversions::path_to_utf8(conversions::utf8_to_path(path));
}

// Our own folders go through the same check as the private temporary
// folder: a real folder of this user, 0700, never a link. A link planted in
// place of one is removed (never its target) and the folder made; anything
// else that is not ours is refused with a log line and nothing is created.
bool create_own_folder(const std::string& path)
{
    std::string why;
    if (platform::ensure_private_directory(path, &why))
        return true;
    boost::system::error_code ec;
    if (boost::filesystem::is_symlink(boost::filesystem::symlink_status(path, ec))) {
        gfs_log::error("[FS] fona=\"" + path + "\" Lien remplace par un dossier (" + why + ")");
        if (::unlink(path.c_str()) == 0 && platform::ensure_private_directory(path, &why))
            return true;
    }
    gfs_log::error("[FS] fona=\"" + path + "\" Dossier refuse (" + why + ")");
    return false;
}

// The private temporary folder; false (logged) when something that is not
// ours stands in its place, in which case nothing is created below it.
bool prepare_temp_folder()
{
    std::string why;
    if (platform::ensure_private_directory(platform::private_temp_folder(), &why))
        return true;
    gfs_log::error("[FS] fona=\"" + platform::private_temp_folder() + "\" Dossier temporaire refuse (" + why +
                   ")");
    return false;
}

// Each transfer asks for its temporary folder: once checked in full, the
// folder is confirmed by its identity alone, and checked in full again when
// anything else stands there (missing, a link, another folder, a looser mode).
platform::private_folder_memo& checked_temp_folders()
{
    static platform::private_folder_memo memo;
    return memo;
}

std::string temp_location(const std::string& name)
{
    const std::string folder = append(append(genericfilesystem::get_temp_folder(), temp_folder_name), name);
    if (!checked_temp_folders().holds(folder)) {
        if (prepare_temp_folder() && create_own_folder(folder))
            checked_temp_folders().remember(folder);
        else
            checked_temp_folders().forget(folder);
    }
    return form_c(folder);
}

} // namespace

std::string filesystem::get_application_base_directory()
{
    const std::string folder = append(macoswrapper::get_user_directory(), base_folder_name);
    create_own_folder(folder);
    return form_c(folder) + "/";
}

std::string filesystem::get_config_directory()
{
    const std::string folder = append(get_application_base_directory(), "Config");
    create_own_folder(folder);
    return form_c(folder) + "/";
}

std::string filesystem::get_default_log_file_location()
{
    const std::string folder = append(get_application_base_directory(), "Logs");
    create_own_folder(folder);
    return form_c(append(folder, tolvaneconstants::LOG_FILE_NAME));
}

namespace {

// A file of the "Logs" folder, built through QDir as the Qt file log wants.
QString logs_file(const std::string& name)
{
    QDir base(QString::fromStdString(filesystem::get_application_base_directory()));
    create_own_folder(base.filePath("Logs").toStdString());
    return QDir(base.filePath("Logs")).filePath(QString::fromStdString(name));
}

std::string config_file(const std::string& name)
{
    return form_c(append(filesystem::get_config_directory(), name));
}

} // namespace

QString filesystem::getLogFilePath()
{
    return logs_file(tolvaneconstants::LOG_FILE_NAME);
}

QString filesystem::getDebugLogFilePath()
{
    return logs_file(tolvaneconstants::DEBUG_LOG_FILE_NAME);
}

std::string filesystem::get_config_file_location()
{
    return config_file(tolvaneconstants::CONFIG_DB_NAME);
}

std::string filesystem::get_folders_cache_db_location()
{
    return config_file(tolvaneconstants::FOLDERS_CACHE_DB_NAME);
}

std::string filesystem::get_states_cache_db_location()
{
    return config_file(tolvaneconstants::STATES_CACHE_DB_NAME);
}

std::string filesystem::get_tcp_srv_info_location()
{
    return config_file(tolvaneconstants::TCP_SERVER_INFO_FILE_NAME);
}

std::string filesystem::get_states_info_location()
{
    return config_file(tolvaneconstants::STATES_INFO_FILE_NAME);
}

std::string filesystem::get_refresher_info_location()
{
    return config_file(tolvaneconstants::REFRESHER_INFO_FILE_NAME);
}

std::string filesystem::get_updates_directory()
{
    const std::string folder = append(get_application_base_directory(), "Updates");
    create_own_folder(folder);
    return form_c(folder);
}

std::string filesystem::get_crash_dump_directory(bool create)
{
    const std::string folder = append(get_application_base_directory(), "Dumps");
    if (create)
        create_own_folder(folder);
    return form_c(folder) + "/";
}

std::string filesystem::get_diagnostic_reports_folder()
{
    return form_c(append(macoswrapper::get_user_directory(), "Library/Logs/DiagnosticReports")) + "/";
}

std::string filesystem::get_downloads_tmp_folder()
{
    return temp_location("Downloads") + "/";
}

std::string filesystem::get_uploads_tmp_folder()
{
    return temp_location("Uploads") + "/";
}

std::string filesystem::get_reports_folder()
{
    return temp_location("Reports") + "/";
}

QString filesystem::getProfilePicturePath()
{
    const std::string folder = append(genericfilesystem::get_temp_folder(), temp_folder_name);
    prepare_temp_folder();
    return QString::fromStdString(form_c(append(folder, "profile.png")));
}

std::string filesystem::get_default_sync_directory(bool create)
{
    std::string home = macoswrapper::get_user_directory();
    if (home.empty())
        home = miscmethods::get_application_directory();
    const std::string folder = append(home, temp_folder_name);
    if (!create)
        return form_c(folder);
    // The user's own folder: ordinary mode, not one of ours.
    genericfilesystem::create_directory(folder);
    return form_c(folder) + "/";
}
