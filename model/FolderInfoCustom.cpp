/*
 * Implements folder nodes and the rules that turn ids and sync types into text or a badge.
 * Operations on the tree start at one node and recurse through its owned lists: creation and path
 * changes go from parent to child, sizes are summed from the leaves up. Badge lookups need no
 * node: they ask the reader held in the slot for the stored sync type and map its bits to a
 * status.
 */
#include "model/FolderInfoCustom.h"

#include <QDir>
#include <QStringList>

serviceslot<folder_sync_type_reader>& folder_sync_type_reader_slot()
{
    static serviceslot<folder_sync_type_reader> slot;
    return slot;
}

QString normalizePathForOS(const QString& path)
{
    return path;
}

QString childPath(const QString& parent, const std::string& name)
{
    QString base = parent;
    // A relative parent is resolved against the process's current directory, so the result depends
    // on that directory at the time of the call.
    if (!base.startsWith(QLatin1Char('/')))
        base = QDir::currentPath() + QLatin1Char('/') + base;
    // Trailing slashes are cut so that "/a//" and "b" give "/a/b"; the size test keeps the root
    // "/" from becoming empty.
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // Only the root still ends in a slash here; adding another would turn "/b" into "//b".
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base + QString::fromStdString(name);
}

FolderInfoCustom::FolderInfoCustom()
{
    id = 0;
    parent = nullptr;
    parent_id = 0;
}

// The parent pointer comes with the base fields, so a copy points to the source's parent without
// being in that parent's list.
FolderInfoCustom::FolderInfoCustom(const FolderInfoCustom& other)
    : BaseFileInfo(other), flags(other.flags), nb_d_folders(other.nb_d_folders), size(other.size),
      sync_type(other.sync_type), remote_path(other.remote_path), owner_id(other.owner_id)
{
}

FolderInfoCustom& FolderInfoCustom::operator=(const FolderInfoCustom& other)
{
    // Only the node's own fields: children are never shared between nodes.
    if (this != &other) {
        BaseFileInfo::operator=(other);
        flags = other.flags;
        nb_d_folders = other.nb_d_folders;
        size = other.size;
        sync_type = other.sync_type;
        remote_path = other.remote_path;
        owner_id = other.owner_id;
    }
    return *this;
}

FolderInfoCustom::~FolderInfoCustom()
{
    // Deleting a child folder runs this destructor again for its own lists, so the subtree goes
    // depth first. No pointer to a descendant may be used afterwards.
    for (FolderInfoCustom* folder : folders.release())
        delete folder;
    for (FileInfoCustom* file : files.release())
        delete file;
}

bool FolderInfoCustom::create() const
{
    return create(QFlags<CreateOption>());
}

// The node's own folder comes first because its children are made inside it. The same options pass
// down to each level; the first failure stops the walk and leaves on disk what was already made.
bool FolderInfoCustom::create(const QFlags<CreateOption>& options) const
{
    if (!QDir(path).exists() && !QDir().mkpath(path))
        return false;
    if (options.testFlag(CreateFiles))
        for (const FileInfoCustom* file : files)
            if (!file->create())
                return false;
    if (options.testFlag(CreateFolders))
        for (const FolderInfoCustom* folder : folders)
            if (!folder->create(options))
                return false;
    return true;
}

void FolderInfoCustom::setPath(const QString& new_path, bool recursive)
{
    // The name follows the last component of the path, so "/a/b" names the node "b". Children keep
    // their names and get new paths below new_path; without recursive their paths stay as they
    // were.
    name = QDir(new_path).dirName().toStdString();
    path = new_path;
    if (!recursive)
        return;
    for (FolderInfoCustom* folder : folders)
        folder->setParentPath(new_path, true);
    for (FileInfoCustom* file : files)
        file->setParentPath(new_path);
}

void FolderInfoCustom::setParentPath(const QString& parent_path, bool recursive)
{
    setPath(childPath(parent_path, name), recursive);
}

void FolderInfoCustom::computeFolderSize()
{
    // Cleared first so that a repeated call does not add to the earlier total. Files of 10 and 20
    // bytes plus a subfolder totalling 5 give 35, and the subfolder's own size is refreshed on the
    // way.
    size = 0;
    for (const FileInfoCustom* file : files)
        size += file->size;
    for (FolderInfoCustom* folder : folders) {
        folder->computeFolderSize();
        size += folder->size;
    }
}

QString FolderInfoCustom::idToString(long long id)
{
    switch (id) {
    case ROOT:
        return QStringLiteral("ROOT");
    case SHARED:
        return QStringLiteral("SHARED");
    case COMPANY:
        return QStringLiteral("COMPANY");
    case ERROR:
        return QStringLiteral("ERROR");
    default:
        return QString::number(id);
    }
}

QString FolderInfoCustom::syncTypeToString(QFlags<SyncType> type)
{
    QStringList words;
    if (type.testFlag(Virtual))
        words << QStringLiteral("Virtual");
    // Full (7) contains the bits of Partial (3), so it has to be tested first. Virtual is reported
    // separately: 23 gives "Virtual|Full", and 16 alone gives just "Virtual".
    if (areFlagsSet(type, Full))
        words << QStringLiteral("Full");
    else if (areFlagsSet(type, Partial))
        words << QStringLiteral("Partial");
    else if (type.testFlag(Self))
        words << QStringLiteral("PlaceHolder");
    else if (static_cast<int>(type) == 0)
        words << QStringLiteral("NoSYnc");
    else {
        if (type.testFlag(Folders))
            words << QStringLiteral("Folders");
        if (type.testFlag(Files))
            words << QStringLiteral("Files");
    }
    return words.join(QLatin1Char('|'));
}

bool FolderInfoCustom::isVirtualRoot(long long id)
{
    return id == SHARED || id == COMPANY;
}

bool FolderInfoCustom::isVirtualFolder(long long id)
{
    return id == ROOT || id == SHARED || id == COMPANY;
}

bool FolderInfoCustom::shouldBeSaved(long long id)
{
    return id != 0;
}

FileStatus::FileStatus FolderInfoCustom::fileStatusFromSyncType(QFlags<SyncType> type)
{
    // Full also contains the Partial bits and so gives Ok. A placeholder (1) gives Online, and 0
    // gives Error.
    if (areFlagsSet(type, Partial))
        return FileStatus::Ok;
    if (type.testFlag(Self))
        return FileStatus::Online;
    return FileStatus::Error;
}

FileStatus::FileStatus FolderInfoCustom::getFileStatus(int task, const QString& path)
{
    const std::shared_ptr<folder_sync_type_reader> reader = folder_sync_type_reader_slot().get();
    // Without a registered reader the type counts as 0, which shows as Error, the same as a folder
    // with no stored type.
    const int stored = reader ? reader->getFolderSyncType(task, path) : 0;
    // The mask keeps the value within the 8 bits of SyncType before the cast.
    return fileStatusFromSyncType(QFlags<SyncType>(static_cast<SyncType>(stored & 0xff)));
}

FileStatus::FileStatus FolderInfoCustom::getFileStatus(int task, const std::string& path)
{
    return getFileStatus(task, QString::fromStdString(path));
}

FileStatus::FileStatus FolderInfoCustom::getFileStatus(int task, long long id)
{
    const std::shared_ptr<folder_sync_type_reader> reader = folder_sync_type_reader_slot().get();
    const int stored = reader ? reader->getFolderSyncType(task, id) : 0;
    return fileStatusFromSyncType(QFlags<SyncType>(static_cast<SyncType>(stored & 0xff)));
}
