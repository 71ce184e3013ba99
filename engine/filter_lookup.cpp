/*
 * Answers questions about a task's stored tree and turns an unreadable cache into an exception.
 * Database answers pass through confirmed, which makes a second read only when the value could be
 * mistaken for a failure. The path forms of syncType and folderId deal with the task's own folder
 * first, under the root id, before any path lookup.
 */
#include "engine/filter_lookup.h"

#include "model/folders_manager.h"
#include "storage/databasesynchronisation.h"

#include <QDir>
#include <QFileInfo>
#include <QList>

namespace filter_lookup {
namespace {

constexpr long long LOCAL_ROOT_ID = -1;

databasesynchronisation* db()
{
    return databasesynchronisation::get_instance();
}

// The task's own folder, to which the cache's path walk gives no answer.
bool isTaskRoot(int task, const QString& path)
{
    // cleanPath drops a trailing slash, so "/t/docs/" matches a base of "/t/docs". A task without
    // a base directory matches nothing.
    const std::string base = folders_manager::get_instance()->get_base_directory(task);
    return !base.empty() && QDir::cleanPath(path) == QDir::cleanPath(QString::fromStdString(base));
}

// T() is 0, false or an empty flag set. When fileExists gets false, the root listing is read: if
// that works, false is returned as a real absence; if it fails, the exception leaves before the
// return. Other values cost no second read.
template <typename T> T confirmed(int task, T answer)
{
    if (answer == T())
        confirmReadable(task);
    return answer;
}

} // namespace

void confirmReadable(int task)
{
    // A plain listing fails only when the cache cannot be opened or read;
    // an empty answer is a real answer.
    QList<long long> ids;
    if (!db()->getSubFolderIds(task, LOCAL_ROOT_ID, ids, false, true))
        throw folder_cache_unreadable();
}

SyncTypes syncType(int task, long long folderId)
{
    return confirmed(task, db()->getFolderSyncType(task, folderId));
}

SyncTypes syncType(int task, const QString& folderPath)
{
    if (isTaskRoot(task, folderPath))
        return syncType(task, LOCAL_ROOT_ID);
    return confirmed(task, db()->getFolderSyncType(task, folderPath));
}

SyncTypes parentSyncType(int task, const QString& path)
{
    // For "/t/docs/a.txt" this asks about "/t/docs"; if that is the task's folder, the root id
    // answers.
    return syncType(task, QFileInfo(path).absolutePath());
}

long long fileParentId(int task, long long fileId)
{
    return confirmed(task, db()->getFileParentId(fileId, task, true));
}

long long folderParentId(int task, long long folderId)
{
    return confirmed(task, db()->getFolderParentId(folderId, task, true));
}

long long folderId(int task, const QString& folderPath)
{
    if (isTaskRoot(task, folderPath))
        return LOCAL_ROOT_ID;
    return confirmed(task, db()->getFolderId(task, folderPath));
}

bool fileExists(int task, const QString& path)
{
    return confirmed(task, db()->fileExists(path, task, true));
}

bool folderExists(int task, const QString& path)
{
    return confirmed(task, db()->folderExists(path, task, true));
}

} // namespace filter_lookup
