// The local creation road: a file or folder that appeared in a task folder
// is made to exist on the platform (files then go to the upload list).
#include "engine/EventManager.h"
#include "engine/EventWorker.h"
#include "engine/case_twin.h"
#include "engine/executor_log.h"
#include "engine/executor_seams.h"
#include "engine/own_change.h"

#include "MiscClasses/genericfilesystem.h"
#include "api/apimanager.h"
#include "api/apiresponse.h"
#include "api/cache_platform_client.h"
#include "errors/error_manager.h"
#include "model/brindlecovelocks.h"
#include "model/folders_manager.h"
#include "model/notsynced_items.h"
#include "model/state_manager.h"
#include "model/sync_filter.h"
#include "storage/configurationmanager.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <boost/filesystem.hpp>
#include <filesystem>

namespace {

// Measured from the last counted event, not from the first one, so a steady flow of stale events
// keeps one count growing.
constexpr qint64 STALE_WINDOW_MS = 60000;
// 24 hours in seconds, compared with the age of the last remote edit.
constexpr qint64 PST_QUIET_SECONDS = 86400;

// Events at 0, 50000 and 100000 ms count 1, 2 and 3, because each follows the previous one within
// 60000 ms. The next at 170000 comes 70000 ms later and starts again at 1. A gap of exactly 60000
// still continues the count.
template <typename Key>
void countStale(QHash<Key, EventWorker::StaleCount>& table, const Key& key, qint64 now)
{
    auto found = table.find(key);
    if (found == table.end() || now - found->second > STALE_WINDOW_MS)
        table.insert(key, EventWorker::StaleCount(1, now));
    else
        table.insert(key, EventWorker::StaleCount(found->first + 1, now));
}

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string s(const QString& text)
{
    return text.toStdString();
}

// A name read from disk may join a path only as one plain component, and the
// result must stay in the task's folder.
bool safeJoin(const std::string& base, const QString& folder, const QString& name, QString& joined)
{
    // The name is tested before it is joined and the whole path afterwards. An empty base is
    // refused, as there would be no folder to stay within. On a failed second test joined has
    // already been written, so callers may use it only when the result is true.
    if (base.empty() || !genericfilesystem::is_safe_name(s(name)))
        return false;
    joined = folder + QLatin1Char('/') + name;
    return genericfilesystem::is_sub_path(base, s(joined), false);
}

void setBadge(int task, const std::string& path, FileStatus::FileStatus state)
{
    state_manager::get_instance()->set_state(task, path, state, true);
}

// The trees and the platform keep names composed (NFC), and on Linux a
// decomposed name is another entry than its composed twin: a new entry takes
// the composed form on disk too, unless that name is taken there already.
void takeComposedName(EventManager* manager, const QSharedPointer<LocalEventEntity>& event)
{
    const std::string path = event->getSourcePath();
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return;
    const std::string name = path.substr(slash + 1);
    const QString decoded = QString::fromUtf8(name.data(), static_cast<int>(name.size()));
    // Qt replaces invalid bytes with U+FFFD while decoding, so the text converted back differs
    // from the original bytes. For a valid name the round trip gives the same bytes.
    if (decoded.toUtf8().toStdString() != name) // not UTF-8: no composed form
        return;
    // An "e" followed by U+0301 becomes the single character U+00E9. A name that is already
    // composed comes out unchanged and leaves at the next test.
    const std::string composed = s(decoded.normalized(QString::NormalizationForm_C));
    if (composed == name || !genericfilesystem::is_safe_name(composed))
        return;
    const std::string target = path.substr(0, slash + 1) + composed;
    std::error_code taken;
    // The link itself is examined, so a broken symbolic link at the target also counts as taken. A
    // failed look gives another type than not_found and likewise leaves the name alone.
    if (std::filesystem::symlink_status(target, taken).type() != std::filesystem::file_type::not_found)
        return;
    const int task = event->getTaskId();
    // The rename will show up as a deletion and an addition. Both are announced beforehand, so
    // that they are known as the program's own changes by the time they are noticed; if the rename
    // fails, the same two announcements are withdrawn with false.
    announceOwnChange(manager, task, path, LocalEventEntity::Delete, true);
    announceOwnChange(manager, task, target, LocalEventEntity::Add, true);
    // The twin may appear between the look above and the rename: the rename
    // itself refuses to replace it.
    if (!genericfilesystem::move_if_free(path, target)) {
        announceOwnChange(manager, task, path, LocalEventEntity::Delete, false);
        announceOwnChange(manager, task, target, LocalEventEntity::Add, false);
        return;
    }
    enginelog::info("[LclE] Composed name (NFC): " + path + " \xE2\x86\x92 " + target);
    // The caller must read the source path again after this call, because the old name no longer
    // exists on disk.
    event->setSourcePath(target);
}

// A symbolic link is never synchronised: neither uploaded nor entered, and
// nothing is written through it.
bool isLink(const std::string& path)
{
    std::error_code error;
    // symlink_status does not follow the link, whereas status would report the type of what it
    // points to. A missing path or an error gives false.
    return std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::symlink;
}

} // namespace

// Created on first use and shared by all workers. The key is the folder above the missing parent,
// as recoverFilePath counts it, not the folder that held the file.
QHash<QString, EventWorker::StaleCount>& EventWorker::staleFileEventsByFolder()
{
    static QHash<QString, StaleCount> table;
    return table;
}

QHash<qint32, EventWorker::StaleCount>& EventWorker::staleFileEventsByTask()
{
    static QHash<qint32, StaleCount> table;
    return table;
}

EventWorker::StaleCount EventWorker::staleFileEventsOfFolder(const QString& folder)
{
    // Reading an unknown folder gives a count of 0 at time 0 and adds no entry to the table.
    return staleFileEventsByFolder().value(folder, StaleCount(0, 0));
}

EventWorker::StaleCount EventWorker::staleFileEventsOfTask(qint32 task)
{
    return staleFileEventsByTask().value(task, StaleCount(0, 0));
}

// Both tables are emptied together because each stale event is counted once in each.
void EventWorker::clearStaleFileEvents()
{
    staleFileEventsByFolder().clear();
    staleFileEventsByTask().clear();
}

EventManager* EventWorker::coordinator() const
{
    // A worker without a coordinator of its own falls back on the shared instance, so callers need
    // no null test.
    return coordinator_ != nullptr ? coordinator_ : EventManager::getInstance();
}

bool EventWorker::isOlder(const std::string& path, int hours)
{
    try {
        boost::system::error_code error;
        const std::time_t changed = boost::filesystem::last_write_time(path, error);
        if (error)
            return false;
        const qint64 now = executor_seams::nowMs() / 1000;
        // The comparison is strict: with 24 hours, an age of 86400 seconds is not older and 86401
        // is. The clock comes from executor_seams, in milliseconds, hence the division above.
        return now - static_cast<qint64>(changed) > static_cast<qint64>(hours) * 3600;
    } catch (...) {
        // A time that cannot be read counts as recent, here as in the error test above.
        return false;
    }
}

// The order of the checks matters: links and invalid names go first, a moved file is then found
// again, filters and duplicates are tested, and only then may the name on disk change. What the
// disk holds at the end decides between the folder road, the file road and the final step.
bool EventWorker::localFileOrFolderCreated(QSharedPointer<LocalEventEntity> event)
{
    const int task = event->getTaskId();
    folders_manager* folders = folders_manager::get_instance();
    const std::string base = folders->get_base_directory(task);
    // Tested before recoverFilePath, whose existence checks follow links and would judge the
    // target instead of the link.
    if (isLink(event->getSourcePath())) {
        executorlog::info("[LclE] Lien symbolique ignore, jamais suivi ni envoye, %0", *event);
        notsynced_items::instance().record(event->getSourcePath(), notsynced_items::reason::symbolic_link);
        state_manager::get_instance()->remove_state(task, event->getSourcePath(), true);
        event->dropEvent();
        return true;
    }
    if (sync_filter::is_invalid_utf8_path(event->getSourcePath(), base)) {
        // Left as it is on disk, never renamed: the user sees the refused name.
        executorlog::error("[LclE] Abandon evenement, nom qui n'est pas de l'UTF-8 valide, refuse, %0",
                           *event);
        notsynced_items::instance().record(event->getSourcePath(), notsynced_items::reason::invalid_name);
        executor_seams::errorRegistry()->handle_invalid_remote_name_error(event->getSourcePath(), task);
        event->dropEvent();
        return false;
    }
    // Only files are looked for here; folders have their own recovery further down. It may change
    // the source path, so path is read after it.
    if (event->isFile() && !recoverFilePath(event, base))
        return false;

    const apifunctions api = apimanager::get_instance()->get_api();
    std::string path = event->getSourcePath();

    if (sync_filter::is_ignored_path_for_upload(path, base, false)) {
        executorlog::info("[LclE] Abandon evenement, chemin ignoré, %0", *event);
        state_manager::get_instance()->remove_state(task, path, true);
        event->dropEvent();
        return false;
    }
    if (sync_filter::is_microsoft_office_temporary_file(path)) {
        executorlog::info("[LclE] Abandon evenement, fichier temp MS Office, %0", *event);
        event->dropEvent();
        return false;
    }
    // The event is not dropped here: the item gets the Offline badge, its status stays as it was
    // and the result is false.
    if (folders->check_normalization_duplicate(task, path)) {
        executorlog::error(
            "[LclE] Erreur, element au nom identique (normalisation differente) existe deja, %0", *event);
        setBadge(task, path, FileStatus::Offline);
        return false;
    }

    // This follows all the filters, so an ignored or refused item is not renamed on disk.
    takeComposedName(coordinator(), event);
    path = event->getSourcePath();

    // recoverFolderPath receives this flag and localFolderCreated is given it afterwards, so the
    // folder road can take a corrected path into account.
    bool corrected = false;
    if (!event->isFile()) {
        if (!recoverFolderPath(event, base, corrected))
            return false;
        path = event->getSourcePath();
    }

    bool error = false;
    // The disk is asked again instead of trusting the event's own file flag: an event marked as a
    // file whose path is now a folder takes the folder road.
    const bool folder = genericfilesystem::is_directory(path, &error);
    if (folder && !error)
        return localFolderCreated(event, api, corrected);
    if (!folder && !error && genericfilesystem::isFile(path))
        return localFileCreated(event, api);
    return creationFinalStep(event);
}

// Handles a file whose folder was renamed before its event was treated. If /base/A/f.txt is gone
// because A became B, the folders inside /base are searched for f.txt and the event is pointed at
// /base/B/f.txt. Without a match the event is counted as stale and dropped.
bool EventWorker::recoverFilePath(const QSharedPointer<LocalEventEntity>& event, const std::string& base)
{
    const QString path = q(event->getSourcePath());
    if (QFileInfo::exists(path))
        return true;

    const QFileInfo file(path);
    const QString name = file.fileName();
    const QString parent = file.absolutePath();
    const QString grandParent = QFileInfo(parent).absolutePath();
    QString found;
    if (QDir(grandParent).exists()) {
        const QFileInfoList siblings =
            QDir(grandParent).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QFileInfo& sibling : siblings) {
            QString candidate;
            // When the file lay directly in the task folder, the other folders searched are
            // outside it; safeJoin turns them down, so the event cannot be moved out of its task.
            if (!safeJoin(base, sibling.absoluteFilePath(), name, candidate))
                continue;
            if (QFileInfo::exists(candidate)) {
                // The first match wins and the listing is unsorted, so if several sibling folders
                // hold a file of this name, which one is taken is not defined.
                found = candidate;
                break;
            }
        }
    }
    if (!found.isEmpty()) {
        enginelog::info("[LclE] Corrected file path (folder renamed): " + s(path) + " \xE2\x86\x92 " +
                        s(found));
        event->setSourcePath(s(found));
        return true;
    }

    const qint64 now = executor_seams::nowMs();
    // The grandparent is the key because the parent itself may be gone; files lost from several
    // renamed folders at the same level add up in one count.
    countStale(staleFileEventsByFolder(), grandParent, now);
    countStale(staleFileEventsByTask(), static_cast<qint32>(event->getTaskId()), now);
    enginelog::info("[LclE] Dropping stale file event (path doesn't exist after correction): " + s(path));
    event->dropEvent();
    return false;
}

// On the ordinary road, true means that the parent folder exists on the platform and in the local
// list and that its id is in the event. The status is not set then, because the file itself has
// not been sent. The earlier true results are different: they mark the event done or drop it.
bool EventWorker::localFileCreated(const QSharedPointer<LocalEventEntity>& event, const apifunctions& api)
{
    const int task = event->getTaskId();
    const std::string path = event->getSourcePath();
    folders_manager* folders = folders_manager::get_instance();

    // A mail archive changes constantly while it is open: one upload a day.
    if (QFileInfo(q(path)).suffix() == QLatin1String("pst")) {
        QDateTime remote;
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(executor_seams::nowMs(), Qt::UTC);
        // An edit made 3600 seconds ago holds the archive back; one made exactly 86400 seconds ago
        // lets it through. A remote date in the future gives a negative difference and holds it
        // back too. Without a known or valid date the upload goes on.
        if (folders->getRemoteFileLastEdit(task, path, remote) && remote.isValid() &&
            remote.secsTo(now) < PST_QUIET_SECONDS) {
            enginelog::info(
                QStringLiteral("vnement ignor : la dernire version du fichier .pst a moins de 24h (%1)")
                    .arg(remote.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")))
                    .toStdString());
            event->setStatus(true);
            return true;
        }
    }

    std::string document;
    // Fills document with the name of the file the lock belongs to, which localOfficeLockCreated
    // uses for its lock order.
    if (sync_filter::is_microsoft_office_lock(path, document, true))
        return localOfficeLockCreated(event, document);

    error_manager* errors = executor_seams::errorRegistry();
    // Asked before removeReplacedElement and the parent folder's creation, so a losing twin causes
    // no change on the platform in this method.
    const std::string twin = case_twin::winner_over(task, path);
    if (!twin.empty()) {
        // Uploaded, it would become a new version of its twin, then come
        // back down over it.
        const bool composition = case_twin::composition_twins(twin, path);
        notsynced_items::instance().record(path, composition ? notsynced_items::reason::composition_twin
                                                             : notsynced_items::reason::case_twin);
        setBadge(task, path, FileStatus::Offline);
        if (composition) {
            executorlog::warning(
                "[LclE] Abandon evenement, fichier deja existant (normalisation differente), %0", *event);
            errors->handle_composition_twin_error(path, task);
        } else {
            executorlog::warning("[LclE] Abandon evenement, fichier deja existant (casse differente), %0",
                                 *event);
            apifunctions client = api;
            errors->handle_invalid_case_error(path, client, task);
        }
        event->dropEvent();
        return true;
    }

    if (!removeReplacedElement(event, true))
        return false;

    const std::string parent = genericfilesystem::get_parent(path);
    const cache_platform_client platform(api);
    // The parent is created, or found, on the platform first, because the file needs its folder
    // id. A failure is therefore about the parent, which is why some errors below name parent
    // while the badge goes on the file.
    const remote_folder_addition_result added = folders->add_folder_to_remote_list(task, parent, platform);
    switch (added.status) {
    // Of the statuses handled in this switch, this is the only one that drops the event; the
    // others return false and leave it as it is.
    case ApiResponse::Forbidden:
        executorlog::warning("[LclE] Abandon evenement, droits insuffisants, %0", *event);
        setBadge(task, path, FileStatus::Offline);
        errors->handleInsufficientRemoteRight(path, static_cast<unsigned int>(task));
        event->dropEvent();
        return false;
    case ApiResponse::InsufficientStorage:
        executorlog::warning("[LclE] Erreur, probleme de quota ou d'espace, %0", *event);
        errors->handle_insufficient_remote_storage_error(
            path, event->getParentId(), static_cast<unsigned long>(QFile(q(path)).size()), task);
        setBadge(task, path, FileStatus::Offline);
        return false;
    case ApiResponse::AlreadyExists:
        executorlog::warning("[LclE] Erreur, dossier parent deja existant (casse differente), %0", *event);
        notsynced_items::instance().record(path, notsynced_items::reason::case_twin);
        setBadge(task, path, FileStatus::Offline);
        {
            apifunctions client = api;
            errors->handle_invalid_case_error(parent, client, task);
        }
        return false;
    case ApiResponse::InvalidName:
        executorlog::warning("[LclE] Erreur, caracteres invalides, %0", *event);
        notsynced_items::instance().record(path, notsynced_items::reason::invalid_name);
        errors->handle_invalid_remote_name_error(parent, task);
        setBadge(task, path, FileStatus::Offline);
        return false;
    case ApiResponse::InvalidToken:
        executorlog::warning("[LclE] Erreur, token invalide, %0", *event);
        setBadge(task, path, FileStatus::Offline);
        return false;
    case ApiResponse::PaymentRequired:
        executorlog::warning("[LclE] Erreur, paiement requis, %0", *event);
        setBadge(task, path, FileStatus::Offline);
        return false;
    default:
        break;
    }
    // Statuses without a case of their own arrive here, and an id of 0 means there is no folder to
    // attach the file to. No badge is set in that case.
    if (added.folder_id == 0) {
        executorlog::warning("[LclE] Erreur, impossible de créer le dossier parent, %0", *event);
        return false;
    }
    if (!folders->add_folder_to_local_list(task, parent, false)) {
        executorlog::error("[LclE] Erreur, impossible de créer le dossier parent en BDD, %0", *event);
        return false;
    }
    // Reached only when both the platform and the local list have the parent, so the id stored
    // here refers to a folder known on both sides.
    event->setParentId(added.folder_id);
    if (inThread_)
        setBadge(task, path, FileStatus::Synchronizing);
    return true;
}

// Turns the appearance of an Office lock file into a lock order for its document. No lock yet and
// a lock file that is recent or already gone: Lock. A lock held by this user and a lock file more
// than 24 hours old: Unlock. Every other combination orders nothing.
bool EventWorker::localOfficeLockCreated(const QSharedPointer<LocalEventEntity>& event,
                                         const std::string& document)
{
    const int task = event->getTaskId();
    const std::string path = event->getSourcePath();
    // Done before the settings are read, so the lock file loses its badge even when automatic
    // locking is off.
    state_manager::get_instance()->remove_state(task, path, true);
    if (configurationmanager::get_instance()->get_config().autoLock && !document.empty()) {
        const int lock = brindlecovelocks::get_instance()->get_lock_info(path);
        const bool exists = QFileInfo::exists(q(path));
        LocalEventEntity::EventType wanted = LocalEventEntity::Unknown;
        if (lock == LockType::NoLock) {
            // The existence test comes first, so isOlder is not asked about a missing file.
            if (!exists || !isOlder(path, 24))
                wanted = LocalEventEntity::Lock;
        } else if (exists && isOlder(path, 24) && lock == LockType::LockedByMe) {
            wanted = LocalEventEntity::Unlock;
        }
        if (wanted != LocalEventEntity::Unknown) {
            LocalEventEntity order(LocalEventEntity::Generated);
            order.setEventType(wanted);
            // The order is aimed at the document, not at the lock file that caused this event, and
            // is marked as not manual.
            order.setSourcePath(document);
            order.setIsFile(true);
            order.setIsManualLock(false);
            order.setTaskId(task);
            coordinator()->addPriorityLocalEvent(order);
        }
    }
    // A lock file is never uploaded.
    event->setStatus(true);
    return true;
}

// Reached when the path is neither a readable folder nor a regular file. The result is false on
// every path; the status makes the difference: it is set for a shortcut and for an item that has
// vanished, and left alone for an unknown error.
bool EventWorker::creationFinalStep(const QSharedPointer<LocalEventEntity>& event)
{
    const QFileInfo info(q(event->getSourcePath()));
    if (info.exists()) {
        if (info.suffix() == QLatin1String("lnk")) {
            executorlog::error("[LclE] Abandon evenement, raccourci non valide, %0", *event);
            setBadge(event->getTaskId(), event->getSourcePath(), FileStatus::Offline);
            event->setStatus(true);
            return false;
        }
        executorlog::error("[LclE] Erreur inconnue, %0", *event);
        return false;
    }
    event->setStatus(true);
    return false;
}
