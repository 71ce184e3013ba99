/*
 * Checks that the folders of the sync jobs exist, cleans the temporary folders, and passes icon
 * and shortcut requests on to the platform wrapper. Two replaceable parts are shared by all
 * callers: the clock, guarded by a mutex, and the folder protection, which falls back to one that
 * does nothing. Clean-ups first confirm that the private temporary folder belongs to this user and
 * delete nothing otherwise. Outcomes are reported through the log, and the job check also sends a
 * message for the interface.
 */
#include "MiscClasses/appfilesystem.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/genericfilesystem_log.h"
#include "MiscClasses/macoswrapper.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <boost/date_time/posix_time/conversion.hpp>
#include <boost/filesystem.hpp>

#include <mutex>

#include <sys/stat.h>

namespace fs = boost::filesystem;

namespace {

class no_protection : public folder_protection
{
public:
    bool lock(const std::string&) override { return true; }
    bool unlock(const std::string&) override { return true; }
};

// The mutex guards the clock, which may be replaced while another thread reads it.
struct seams
{
    std::mutex mutex;
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
};

// Built on first use, so set_clock works however early it is called.
seams& current()
{
    static seams instance;
    return instance;
}

// The installed protection, else one that protects nothing.
std::shared_ptr<folder_protection> protection()
{
    if (std::shared_ptr<folder_protection> installed = filesystem::folder_protection_slot().get())
        return installed;
    // One shared instance serves as the fallback, so callers never have to test for null.
    static const std::shared_ptr<folder_protection> none = std::make_shared<no_protection>();
    return none;
}

QDateTime now()
{
    std::function<QDateTime()> clock;
    {
        std::lock_guard<std::mutex> lock(current().mutex);
        // Copied under the lock and called after its release: a clock that is slow, or that calls
        // set_clock itself, cannot block on this mutex.
        clock = current().clock;
    }
    return clock();
}

// The creation date of a temporary file; where the file system keeps none,
// its last modification.
QDateTime created(const QFileInfo& info)
{
    const QDateTime birth = info.birthTime();
    return birth.isValid() ? birth : info.lastModified();
}

// Deletes the old files lying directly in the folder; subfolders and hidden files are not listed
// and stay.
void flush_folder(const std::string& folder, const QDateTime& at)
{
    const QDir dir(QString::fromStdString(folder));
    const QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Unsorted);
    for (const QFileInfo& info : files) {
        // daysTo counts midnights, not spans of 24 hours. A file made on the 1st at 23:59 has age
        // 6 on the 7th and is kept; on the 8th at 00:01 it has age 7 and goes. A creation date in
        // the future gives a negative age, so that file stays too.
        const qint64 age = created(info).daysTo(at);
        if (age <= 6)
            continue;
        const QString args = QString::fromStdString(folder);
        if (QFile::remove(info.absoluteFilePath()))
            gfs_log::info(QString("[FS] suppression de \"%1/%2\" (%3 jours)")
                              .arg(args, info.fileName())
                              .arg(age)
                              .toStdString());
        else
            gfs_log::error(QString("[FS] impossible de supprimer de \"%1/%2\" (%3 jours)")
                               .arg(args, info.fileName())
                               .arg(age)
                               .toStdString());
    }
}

// The private temporary folder is a real folder of this user (made when
// missing); when something else stands there, nothing is done through it.
bool temp_folder_is_ours()
{
    return platform::ensure_private_directory(platform::private_temp_folder());
}

} // namespace

serviceslot<folder_protection>& filesystem::folder_protection_slot()
{
    static serviceslot<folder_protection> slot;
    return slot;
}

void filesystem::set_clock(std::function<QDateTime()> clock)
{
    std::lock_guard<std::mutex> lock(current().mutex);
    // An empty function restores the system clock, so now() always has something to call.
    current().clock = clock ? std::move(clock) : [] { return QDateTime::currentDateTime(); };
}

// Returns true only when no folder is missing. Erasing the jobs concerned does not change the
// answer: the caller still gets false.
bool filesystem::check_task_directories(std::vector<syncjob>& jobs, bool erase_missing)
{
    auto* translations = internationalizationmanager::get_instance();
    std::string buffer;
    int missing = 0;
    // Fetched once, so the same protection serves every job even if another is installed
    // meanwhile.
    const auto guard = protection();
    for (auto it = jobs.begin(); it != jobs.end();) {
        // Both results are ignored; the existence test below alone decides whether the job counts
        // as missing.
        guard->lock(it->local_folder);
        guard->unlock(it->local_folder);
        if (genericfilesystem::exists(it->local_folder)) {
            ++it;
            continue;
        }
        ++missing;
        gfs_log::error(translations->get_translation_for("TV2_TASK_DIRECTORY_NOT_FOUND", it->local_folder));
        buffer += translations->get_translation_for("TV_GUI_TASK_DIRECTORIES_NOT_FOUND3", it->local_folder);
        // erase() returns the element after the removed one, so the iterator advances in only one
        // of the two branches. With A missing and B present, erasing A leaves the iterator on B.
        if (erase_missing)
            it = jobs.erase(it);
        else
            ++it;
    }
    if (missing == 0)
        return true;
    // The folder entries gathered in the loop stand between an opening and a closing text, whose
    // wording depends on whether one folder or several are missing.
    const std::string message =
        missing == 1 ? translations->get_translation_for("TV_GUI_TASK_DIRECTORY_NOT_FOUND") + buffer +
                           translations->get_translation_for("TV_GUI_TASK_DIRECTORY_NOT_FOUND2")
                     : translations->get_translation_for("TV_GUI_TASK_DIRECTORIES_NOT_FOUND") + buffer +
                           translations->get_translation_for("TV_GUI_TASK_DIRECTORIES_NOT_FOUND2");
    logger::get_instance()->log(message, LoggingLevel::ALL, guilogging::ERROR);
    return false;
}

void filesystem::flushTempFiles()
{
    // Read once, so both folders are judged against the same moment.
    const QDateTime at = now();
    // Asking for a location also checks its folder and creates it when missing, so this comes
    // before the listing.
    const std::string downloads = get_downloads_tmp_folder();
    const std::string uploads = get_uploads_tmp_folder();
    gfs_log::info(QString("[FS] suppression des fichiers temporaires (>%1  jours)").arg(7).toStdString());
    // The refusal of a planted folder was logged by the locations above.
    if (!temp_folder_is_ours())
        return;
    flush_folder(downloads, at);
    flush_folder(uploads, at);
}

void filesystem::deleteAllTempFiles()
{
    // Only the "Tolvane" folder of the private temporary root: "Downloads"
    // and "Uploads" have their own clean-up.
    const QString tolvane = QDir(QString::fromStdString(platform::private_temp_folder()))
                                .absoluteFilePath(QStringLiteral("Tolvane"));
    // The link test comes before exists(), which follows links and would report a dangling one as
    // absent.
    const QFileInfo info(tolvane);
    // Stays true when there is nothing to delete, so an absent folder is logged as a success.
    bool removed = true;
    // A link planted in place of our folder is not followed.
    if (!temp_folder_is_ours())
        removed = false;
    else if (info.isSymLink())
        removed = QFile::remove(tolvane);
    else if (info.exists())
        removed = QDir(tolvane).removeRecursively();
    if (removed)
        gfs_log::info("[FS] fichiers temporaires ont été supprimé");
    else
        gfs_log::error("[FS] impossible de supprimer les fichiers temporaires");
}

bool filesystem::customize_sync_dir_icon(const std::string& folder)
{
    const std::string resources = macoswrapper::get_resources_folder();
    if (resources.empty())
        return false;
    const std::string icon = genericfilesystem::make_preferred_path(resources + "/tolvane-logo.icns");
    // Requested before the existence test, so the favourite is asked for even when the folder is
    // missing and the result is false.
    macoswrapper::addFolderToFavorites(folder);
    if (genericfilesystem::exists(folder))
        return genericfilesystem::customize_folder_icon(folder, icon);
    return false;
}

bool filesystem::remove_sync_dir_icon(const std::string& folder)
{
    // Removal is the same wrapper call as setting an icon, with an empty icon path.
    return macoswrapper::customize_folder_icon(folder, std::string());
}

bool filesystem::create_shortcut_for_sync_dir(const std::string& folder, std::string& name)
{
    // The caller's text is emptied and never filled; only the return value carries the outcome.
    name.clear();
    return macoswrapper::add_shortcut_to_sidebar(folder);
}

bool filesystem::create_shortcut_for_sync_dir(const std::string& folder)
{
    std::string scratch;
    return create_shortcut_for_sync_dir(folder, scratch);
}

bool filesystem::remove_shortcut_of_sync_dir(const std::string& folder)
{
    return macoswrapper::remove_shortcut_from_sidebar(folder);
}

void filesystem::fix_sync_dir_shortcuts() {}
