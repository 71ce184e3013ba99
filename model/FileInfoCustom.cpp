/*
 * Builds and copies file nodes and makes their files on disk. Each node has its own lock record,
 * so copying duplicates the record and the destructor frees it. A node needs its path, usually set
 * from its parent's path and its name, before it can be created.
 */
#include "model/FileInfoCustom.h"

#include "model/FolderInfoCustom.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

FileInfoCustom::FileInfoCustom()
{
    id = 0;
    parent = nullptr;
    can_download = true;
    can_write = true;
    can_edit = true;
    can_delete = true;
    can_share = true;
}

FileInfoCustom::FileInfoCustom(const FileInfoCustom& other)
    : BaseFileInfo(other), hash(other.hash), guid(other.guid), size(other.size),
      lock(other.lock ? new FileLockRecord(*other.lock) : nullptr)
{
}

FileInfoCustom& FileInfoCustom::operator=(const FileInfoCustom& other)
{
    if (this != &other) {
        BaseFileInfo::operator=(other);
        guid = other.guid;
        size = other.size;
        hash = other.hash;
        // Copied before the old record is freed: if the allocation throws, lock still points to a
        // live record.
        FileLockRecord* copy = other.lock ? new FileLockRecord(*other.lock) : nullptr;
        delete lock;
        lock = copy;
    }
    return *this;
}

FileInfoCustom::~FileInfoCustom()
{
    delete lock;
}

bool FileInfoCustom::create() const
{
    const QString p = normalizePathForOS(path);
    const QString folder = QFileInfo(p).absolutePath();
    if (!QDir(folder).exists() && !QDir().mkpath(folder))
        return false;
    QFile file(p);
    // ReadWrite makes a missing file but keeps the content of an existing one; WriteOnly alone
    // would truncate it.
    if (!file.open(QIODevice::ReadWrite))
        return false;
    file.close();
    return true;
}

void FileInfoCustom::setParentPath(const QString& parent_path)
{
    path = childPath(normalizePathForOS(parent_path), name);
}
