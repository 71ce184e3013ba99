/*
 * Keeps the list of sync tasks in memory and works out which task a remote event belongs to. Each
 * access to the list takes one mutex, and lookups hand out copies or plain values. For an event,
 * the folder cache is asked first; on a miss the platform gives the path of the parent folder, and
 * the ids in that path are compared with the tasks' remote folders. Calls to the database, the
 * platform and the engine are made while the mutex is free.
 */
#include "storage/TaskManager.h"

#include "model/RemoteEventEntity.h"
#include "storage/databasesynchronisation.h"
#include "storage/dblog.h"
#include "storage/engineservices.h"

#include <QStringList>
#include <algorithm>

namespace {

// Indexed by the value of SyncDirection, so the order must follow the enum.
const char* const direction_names[] = {"remote", "local", "none", "import", "export"};

// Used for the log lines of folderIsInTask only; a number outside the list still gives a printable
// text.
std::string type_name(int type)
{
    switch (type) {
    case 3:
        return "RemoteFileCreated";
    case 4:
        return "RemoteFileModified";
    case 5:
        return "RemoteFileDeleted";
    case 6:
        return "RemoteFolderCreated";
    case 7:
        return "RemoteFolderModified";
    case 8:
        return "RemoteFolderDeleted";
    case 16:
        return "RemoteRightsCreated";
    case 17:
        return "RemoteRightsModified";
    case 18:
        return "RemoteRightsDeleted";
    default:
        return "Unknow";
    }
}

// Tells a refusal from a folder path, since getFolderPath returns both as a string.
bool is_refusal(std::string const& answer)
{
    return answer.empty() || answer == "404" || answer == "403" || answer == "401" ||
           answer == "no_connection";
}

} // namespace

TaskManager::TaskManager() : QObject(nullptr) {}

TaskManager* TaskManager::getInstance()
{
    // Created race-free on first use; lives until the process ends.
    static TaskManager instance;
    return &instance;
}

std::string TaskManager::directionName(SyncDirection direction)
{
    const int value = static_cast<int>(direction);
    // The range test guards the array index: 3 gives "import", while 7 gives an empty string.
    return value >= 0 && value <= 4 ? direction_names[value] : std::string();
}

void TaskManager::addTask(SyncTask const& task)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Duplicates are judged by remote folder alone. A second record with the same task id or local
    // path is accepted, which is why some loops below must settle for the first or the last match.
    for (const auto& t : tasks_)
        if (t.remoteFolderId == task.remoteFolderId)
            return;
    tasks_.append(task);
}

void TaskManager::deleteTask(int id)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int i = 0; i < tasks_.size(); ++i) {
            if (tasks_[i].taskId == id) {
                // Removal shifts the later records down, so the loop must not go on with the same
                // index.
                tasks_.removeAt(i);
                break;
            }
        }
    }
    // The engine takes its own list locks; ours is released first.
    if (auto engine = engineservices_slot().get()) {
        engine->removeRemoteEventInTask(id);
        engine->removeLocalEventInTask(id);
    }
}

QList<SyncTask> TaskManager::getTaskList() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Built record by record: a shared copy of tasks_ would tie the caller's
    // list to ours, and the next change here would detach (read) or edit
    // records the caller is reading without the lock.
    QList<SyncTask> copy;
    copy.reserve(tasks_.size());
    for (const SyncTask& t : tasks_)
        copy.append(t);
    return copy;
}

std::optional<SyncTask> TaskManager::getTask(int id) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& t : tasks_)
        if (t.taskId == id)
            return t;
    return std::nullopt;
}

bool TaskManager::isATask(int id) const
{
    return getTask(id).has_value();
}

// Looks the record up by its exact local path, as the id is the very thing being replaced; false
// means that no record has this path.
bool TaskManager::updateTaskId(std::string path, int id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& t : tasks_) {
        if (t.localPath == path) {
            t.taskId = id;
            return true;
        }
    }
    return false;
}

// Sets both flags together, whereas setCanStartFullSync changes only the second one.
void TaskManager::setFullSyncTask(bool flag, int id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& t : tasks_) {
        if (t.taskId == id) {
            t.fullySyncOnce = flag;
            t.canStartFullSync = flag;
            return;
        }
    }
}

bool TaskManager::isFullySyncOnce(int id) const
{
    const auto t = getTask(id);
    return t && t->fullySyncOnce;
}

bool TaskManager::hasNotInitTask() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty registry gives false, as there is no task left to initialise.
    return std::any_of(tasks_.begin(), tasks_.end(), [](const SyncTask& t) { return !t.fullySyncOnce; });
}

int TaskManager::getActiveTaskNumber() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(
        std::count_if(tasks_.begin(), tasks_.end(), [](const SyncTask& t) { return t.fullySyncOnce; }));
}

void TaskManager::setCanStartFullSync(int id, bool flag)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& t : tasks_) {
        if (t.taskId == id) {
            t.canStartFullSync = flag;
            return;
        }
    }
}

void TaskManager::setCanStartFullSync(std::string path, bool flag)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& t : tasks_) {
        if (t.localPath == path) {
            t.canStartFullSync = flag;
            return;
        }
    }
}

bool TaskManager::canStartFullSync(int id) const
{
    const auto t = getTask(id);
    return t && t->canStartFullSync;
}

SyncDirection TaskManager::getReinitDirection(int id) const
{
    const auto t = getTask(id);
    // An unknown id and a task set to none look the same here. getReinitDirectionStr tells them
    // apart: empty text for the first, "none" for the second.
    return t ? t->reinitDirection : SyncDirectionNone;
}

SyncDirection TaskManager::getReinitDirection(std::string path) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& t : tasks_)
        if (t.localPath == path)
            return t.reinitDirection;
    return SyncDirectionNone;
}

std::string TaskManager::getReinitDirectionStr(int id) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Searches from the end, so among records sharing an id the latest added wins, whereas
    // getReinitDirection takes the earliest.
    for (auto it = tasks_.rbegin(); it != tasks_.rend(); ++it)
        if (it->taskId == id)
            return directionName(it->reinitDirection);
    return std::string();
}

std::string TaskManager::getReinitDirectionStr(std::string path) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = tasks_.rbegin(); it != tasks_.rend(); ++it)
        if (it->localPath == path)
            return directionName(it->reinitDirection);
    return std::string();
}

void TaskManager::setReinitDirection(SyncDirection direction, int id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Goes through the whole list: every record with this id is changed, unlike in
    // setFullSyncTask, which stops at the first.
    for (auto& t : tasks_)
        if (t.taskId == id)
            t.reinitDirection = direction;
}

void TaskManager::setSyncStage(int id, SyncStage stage)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& t : tasks_)
        if (t.taskId == id)
            t.syncStage = stage;
}

std::optional<SyncTask> TaskManager::taskOfFolderPath(std::string const& path, long long parentId) const
{
    // The parent is appended so that a task rooted at that very folder matches too. With path
    // "/5/12/" and parent 40 the text is "/5/12/40/" and the ids are 5, 12 and 40. The path has to
    // end in a slash, or its last id would run into the parent's.
    const QString full = QString::fromStdString(path + std::to_string(parentId) + "/");
    const QStringList ids = full.split('/', Qt::SkipEmptyParts);
    std::lock_guard<std::mutex> lock(mutex_);
    // Whole ids are compared, so a task on folder 12 does not match 120. When tasks are nested,
    // the one registered first is returned, not the nearest one.
    for (const auto& t : tasks_)
        if (ids.contains(QString::number(t.remoteFolderId)))
            return t;
    return std::nullopt;
}

bool TaskManager::folderIsInTaskAndAccessible(QSharedPointer<RemoteEventEntity> event,
                                              ApiResponse& response) const
{
    if (!event)
        return false;
    const auto api = remotefolderservice_slot().get();
    const long long parentId = event->getParentId();

    // A folder known to the cache ends the search at once: neither the response nor the event's
    // task id is written in that case.
    if (databasesynchronisation::get_instance()->getTaskIdFromFolderId(parentId) != 0)
        return true;
    if (!api) {
        response = NoAnswer;
        return false;
    }

    const std::string path = api->getFolderPath(parentId);
    if (is_refusal(path)) {
        // Turns the textual refusal into a response code. An empty answer has no code of its own
        // and leaves the caller's response as it was.
        if (path == "404")
            response = NotFound;
        else if (path == "403")
            response = Forbidden;
        else if (path == "401")
            response = InvalidToken;
        else if (path == "no_connection")
            response = NoAnswer;
        return false;
    }

    const auto task = taskOfFolderPath(path, parentId);
    if (!task)
        return false;

    // Starts as a failure, so access is granted only if the call below really reports Ok.
    ApiResponse code = OtherError;
    api->get_element_path(task->remoteFolderId, parentId, false, code);
    response = code;
    if (code != Ok)
        return false;
    // Written only after the access test, so a refused event keeps its former task id.
    event->setTaskId(task->taskId);
    return true;
}

// Same search as folderIsInTaskAndAccessible, but without the access test and without a response
// code: refusals 404 and 403 are logged instead.
bool TaskManager::folderIsInTask(RemoteEventEntity* event) const
{
    if (!event)
        return false;
    const long long parentId = event->getParentId();
    if (databasesynchronisation::get_instance()->getTaskIdFromFolderId(parentId) != 0)
        return true;
    const auto api = remotefolderservice_slot().get();
    const std::string path = api ? api->getFolderPath(parentId) : std::string("no_connection");
    const std::string tail =
        std::to_string(event->getEventId()) + " type=" + type_name(event->getEventType());
    if (path == "404") {
        dblog::write(
            dblog::info,
            "[DBG] Impossible de traiter l'evenement car l'element n'existe plus sur la plateforme evid=" +
                tail);
        return false;
    }
    if (path == "403") {
        dblog::write(dblog::info,
                     "[DBG] Impossible de traiter l'evenement car vous n'avez pas les droits evid=" + tail);
        return false;
    }
    const auto task = taskOfFolderPath(path, parentId);
    if (!task)
        return false;
    event->setTaskId(task->taskId);
    return true;
}

bool TaskManager::folderIsInTask(QSharedPointer<RemoteEventEntity> event) const
{
    // A null shared pointer becomes a null raw pointer, which the other overload answers with
    // false.
    return folderIsInTask(event.data());
}
