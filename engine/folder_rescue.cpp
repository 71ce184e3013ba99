#include "engine/folder_rescue.h"

#include "engine/EventManager.h"
#include "engine/executor_log.h"

#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/macoswrapper.h"
#include "MiscClasses/md5methods.h"
#include "model/folders_manager.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <memory>

namespace folder_rescue {
namespace {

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
        const QFileInfoList entries = QDir(folder).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& entry : entries) {
            const QString path = entry.absoluteFilePath();
            announce(path);
            // A link goes with the folder (the link alone); cache markers are the client's own.
            if (entry.isSymLink() || entry.fileName().endsWith(QLatin1String(".bcd_cache")))
                continue;
            if (unsynchronised(entry, path))
                sendAway(path);
            else if (entry.isDir())
                walk(path);
        }
    }

    outcome result;

private:
    bool pendingAt(const QString& path, bool folder) const
    {
        if (pending_.contains(path) || coordinator_.checkPathHasAddFile(path))
            return true;
        if (!folder)
            return false;
        const QString below = path + QLatin1Char('/');
        for (const QString& queued : pending_)
            if (queued.startsWith(below))
                return true;
        return false;
    }

    bool unsynchronised(const QFileInfo& entry, const QString& path) const
    {
        const std::string native = path.toStdString();
        if (pendingAt(path, entry.isDir()))
            return true;
        folders_manager* folders = folders_manager::get_instance();
        if (entry.isDir())
            return folders->get_path_id(task_, native, false, true, false) == 0;
        const std::unique_ptr<FileInfoCustom> known = folders->get_file_info(task_, native, false);
        if (!known)
            return true;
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

    void announce(const QString& path)
    {
        LocalEventEntity counter(LocalEventEntity::Counter);
        counter.setTaskId(task_);
        counter.setEventType(LocalEventEntity::Delete);
        counter.setSourcePath(path.toStdString());
        coordinator_.addCounterEvent(counter);
    }

    const int task_;
    EventManager& coordinator_;
    const std::string& eventText_;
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

} // namespace folder_rescue
