/*
 * Deals with local work inside a folder the platform has deleted. Both entry points turn away a
 * link or a path not strictly inside the task folder, then let a walker judge the content against
 * pending events, the task's tree and the cached hashes. rescue moves unsynchronised entries to
 * the Trash as it walks. keep_local_work sorts the content first, without touching the disk, then
 * announces what will go and only then deletes it. The walker gathers results in public members,
 * which the entry points read after the walk.
 */
#include "engine/folder_rescue.h"

#include "engine/EventManager.h"
#include "engine/executor_log.h"

#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/macoswrapper.h"
#include "MiscClasses/md5methods.h"
#include "model/folders_manager.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <memory>

namespace folder_rescue {
namespace {

// Serves one pass over one folder: rescue uses walk, keep_local_work uses sortOut. Its results add
// up and are never reset, so each call needs a fresh walker.
class walker
{
public:
    walker(int task, EventManager& coordinator, const std::string& eventText)
        : task_(task), coordinator_(coordinator), eventText_(eventText)
    {
        // Pending local work, read once.
        for (const local_ptr& event : coordinator.localEvents())
            if (event && !event->getStatus())
                pending_.insert(QString::fromStdString(event->getSourcePath()));
        for (const local_ptr& event : coordinator.newSyncLocalEvents())
            if (event && !event->getStatus())
                pending_.insert(QString::fromStdString(event->getSourcePath()));
    }

    void walk(const QString& folder)
    {
        // Hidden and system entries are listed too, since they would otherwise vanish with the
        // folder without being judged.
        const QFileInfoList entries = QDir(folder).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& entry : entries) {
            const QString path = entry.absoluteFilePath();
            // Announced before the entry is judged or moved, so the counter event is in place when
            // the move to the Trash happens.
            announce(path);
            // A link goes with the folder (the link alone); cache markers are the client's own.
            if (entry.isSymLink() || entry.fileName().endsWith(QLatin1String(".bcd_cache")))
                continue;
            // An unsynchronised folder is moved whole and not entered, so its content gets no
            // counter events of its own. Only a folder the tree knows, with no pending work in it,
            // is walked further.
            if (unsynchronised(entry, path))
                sendAway(path);
            else if (entry.isDir())
                walk(path);
        }
    }

    // Sorts the folder's content without sending anything away; true when
    // it holds local work. Every entry walked joins `walked`; those the
    // platform had that sit directly in a folder holding work join `removals`.
    bool sortOut(const QString& folder, QStringList& walked, QStringList& removals)
    {
        // Example with nothing pending: the folder holds a.txt (known, unchanged), new.txt
        // (unknown) and a known folder sub with an unchanged b.txt. new.txt becomes a kept entry
        // and makes holds true; sub holds nothing, so it joins a.txt in here. removals ends as
        // a.txt and sub, while walked also lists new.txt and sub/b.txt.
        bool holds = false;
        QStringList here;
        QStringList links;
        const QFileInfoList entries = QDir(folder).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& entry : entries) {
            const QString path = entry.absoluteFilePath();
            walked << path;
            if (entry.isSymLink()) {
                links << path;
            } else if (entry.fileName().endsWith(QLatin1String(".bcd_cache"))) {
                // A cache marker never counts as work. It is removed on its own if this folder
                // stays, or goes with the folder otherwise.
                here << path;
            } else if (unsynchronised(entry, path, false)) {
                // Judged without the pending work below it: a known folder with a pending file
                // deep inside must be entered, so that only that file is kept and not the whole
                // folder.
                kept.entries.push_back(path.toStdString());
                enginelog::info(QString::fromUtf8("[RmtE] Contenu non synchronise conserve, %0 chemin=\"%1\"")
                                    .arg(QString::fromStdString(eventText_), 0, QLatin1Char(' '))
                                    .arg(path)
                                    .toStdString());
                if (entry.isDir())
                    keepAllBelow(path);
                holds = true;
            } else if (entry.isDir() && sortOut(path, walked, removals)) {
                // Added after the recursion, so inner folders come before outer ones here;
                // keep_local_work sorts the list afterwards.
                kept.folders.push_back(path.toStdString());
                holds = true;
            } else {
                here << path;
            }
        }
        if (holds) {
            // Without work in this folder, here is dropped: the parent lists the folder itself,
            // and deleting that takes the content along.
            removals << here;
            // Never sent, a link is nothing the platform had: it stays
            // in a folder that stays (it goes with a folder that goes).
            for (const QString& link : links)
                linksKept.insert(link);
        }
        return holds;
    }

    // What a kept folder holds is kept with it, each folder before its
    // content; links are neither followed nor kept.
    void keepAllBelow(const QString& folder)
    {
        // Subdirectories without FollowSymlinks: the iterator reports a link but does not descend
        // into it.
        QDirIterator below(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                           QDirIterator::Subdirectories);
        while (below.hasNext()) {
            const QString path = below.next();
            const QFileInfo found = below.fileInfo();
            if (!found.isSymLink() && !found.fileName().endsWith(QLatin1String(".bcd_cache")))
                kept.entries.push_back(path.toStdString());
        }
    }

    void announceAll(const QStringList& paths)
    {
        for (const QString& path : paths)
            announce(path);
    }

    void announce(const QString& path)
    {
        // The counter event stands for a deletion the client makes itself at this path.
        LocalEventEntity counter(LocalEventEntity::Counter);
        counter.setTaskId(task_);
        counter.setEventType(LocalEventEntity::Delete);
        counter.setSourcePath(path.toStdString());
        coordinator_.addCounterEvent(counter);
    }

    outcome result;
    kept_work kept;
    QSet<QString> linksKept;

private:
    bool pendingAt(const QString& path, bool folder) const
    {
        // An exact match, by queued event or by recorded addition, is enough for a file or a
        // folder.
        if (pending_.contains(path) || coordinator_.checkPathHasAddFile(path))
            return true;
        if (!folder)
            return false;
        // The slash keeps siblings apart: pending work at "/t/ab/x" does not count for "/t/a".
        const QString below = path + QLatin1Char('/');
        for (const QString& queued : pending_)
            if (queued.startsWith(below))
                return true;
        return false;
    }

    // A folder also counts as unsynchronised for pending work below it
    // unless `below` is false (its content is then judged entry by entry).
    bool unsynchronised(const QFileInfo& entry, const QString& path, bool below = true) const
    {
        const std::string native = path.toStdString();
        if (pendingAt(path, below && entry.isDir()))
            return true;
        folders_manager* folders = folders_manager::get_instance();
        // Id 0 means the task's tree has no such folder. Its content is not looked at here.
        if (entry.isDir())
            return folders->get_path_id(task_, native, false, true, false) == 0;
        const std::unique_ptr<FileInfoCustom> known = folders->get_file_info(task_, native, false);
        if (!known)
            return true;
        // The file's content is hashed last, only when no pending event and no missing record has
        // settled the matter. An empty digest counts as unsynchronised, so a file that cannot be
        // compared is treated as local work.
        const std::string digest = md5methods::hash(native);
        return digest.empty() || digest != known->hash;
    }

    void sendAway(const QString& path)
    {
        const std::string native = path.toStdString();
        enginelog::warn(
            QString::fromUtf8("[RmtE] potentielle perte de données sur le fichier, %0 chemin=\"%1\"")
                .arg(QString::fromStdString(eventText_), 0, QLatin1Char(' '))
                .arg(path)
                .toStdString());
        // The Trash alone: a refusal must not fall back to a permanent deletion.
        if (macoswrapper::move_to_trash(native)) {
            ++result.trashed;
            return;
        }
        ++result.kept;
        enginelog::error("[RmtE] Impossible de placer dans la corbeille, element conserve chemin=\"" +
                         native + "\"");
    }

    const int task_;
    EventManager& coordinator_;
    // Held by reference: the string must outlive the walker.
    const std::string& eventText_;
    // A snapshot from construction; events queued during the walk are not in it.
    QSet<QString> pending_;
};

} // namespace

outcome rescue(int task, const std::string& folder, EventManager& coordinator, const std::string& eventText)
{
    const std::string base = folders_manager::get_instance()->get_base_directory(task);
    // Only a real folder strictly inside the task folder is walked.
    if (!genericfilesystem::is_sub_path(base, folder, false) ||
        QFileInfo(QString::fromStdString(folder)).isSymLink())
        return {};
    walker walk(task, coordinator, eventText);
    walk.walk(QString::fromStdString(folder));
    return walk.result;
}

kept_work keep_local_work(int task, const std::string& folder, EventManager& coordinator,
                          const std::string& eventText)
{
    const std::string base = folders_manager::get_instance()->get_base_directory(task);
    if (!genericfilesystem::is_sub_path(base, folder, false) ||
        QFileInfo(QString::fromStdString(folder)).isSymLink())
        return {};
    walker walk(task, coordinator, eventText);
    QStringList walked;
    QStringList removals;
    // No local work: nothing has been deleted yet, and the empty result leaves the whole folder to
    // the caller, with its entries already announced.
    if (!walk.sortOut(QString::fromStdString(folder), walked, removals)) {
        walk.announceAll(walked);
        return {};
    }
    kept_work kept = walk.kept;
    // sortOut records only folders below the one it is given, so the top folder is added here.
    kept.folders.push_back(folder);
    // A path sorts after the folders above it.
    std::sort(kept.folders.begin(), kept.folders.end());
    // Whatever stays must get no counter event, as no deletion of it will follow. Links, folders
    // above work and the work itself are therefore all left out of the announcements.
    QSet<QString> staying = walk.linksKept;
    for (const std::string& path : kept.folders)
        staying.insert(QString::fromStdString(path));
    for (const std::string& path : kept.entries)
        staying.insert(QString::fromStdString(path));
    for (const QString& path : walked)
        if (!staying.contains(path))
            walk.announce(path);
    // Runs after the announcements, so each deletion finds its counter event already registered. A
    // folder in this list holds no local work and is deleted with its content.
    for (const QString& path : removals) {
        const std::string native = path.toStdString();
        // A failed call counts as refused only if the entry is still there; one that has already
        // gone needs no deletion.
        if (!genericfilesystem::delete_file_or_folder(native, false, false) &&
            genericfilesystem::exists(native))
            ++kept.refused;
    }
    return kept;
}

} // namespace folder_rescue
