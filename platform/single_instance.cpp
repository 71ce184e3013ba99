#include "platform/single_instance.h"

#include "platform/paths.h"

#include <QFile>
#include <QLockFile>
#include <QString>

namespace platform {

namespace {

// Qt's guard for the removal of a dead holder's lock: a process killed while
// it held the guard leaves it empty, and Qt then refuses that removal for half
// a minute (the next start took the dead lock for a running instance and
// ended). An unreadable guard is a live one only for the instant between its
// creation and its writing, and the removal checks the lock again under it.
bool clear_abandoned_removal_guard(const std::string& lock_path)
{
    const QString guard = QString::fromStdString(lock_path + ".rmlock");
    if (!QFile::exists(guard))
        return false;
    QLockFile probe(guard);
    qint64 pid = 0;
    QString host;
    QString application;
    if (probe.getLockInfo(&pid, &host, &application))
        return false;
    return QFile::remove(guard);
}

bool take_lock(QLockFile& lock, const std::string& lock_path)
{
    if (lock.tryLock(0))
        return true;
    return lock.error() == QLockFile::LockFailedError && clear_abandoned_removal_guard(lock_path) &&
           lock.tryLock(0);
}

} // namespace

lockfile_instance::lockfile_instance(std::string lock_path) : path_(std::move(lock_path))
{
    if (path_.empty())
        path_ = private_temp_folder() + "/instance.lock";
}

lockfile_instance::~lockfile_instance() = default;

bool lockfile_instance::acquire()
{
    if (lock_ && lock_->isLocked())
        return true;
    const auto slash = path_.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !ensure_private_directory(path_.substr(0, slash)))
        return false;
    lock_ = std::make_unique<QLockFile>(QString::fromStdString(path_));
    // The lock lives as long as the process: no stale timeout.
    lock_->setStaleLockTime(0);
    if (take_lock(*lock_, path_))
        return true;
    lock_.reset();
    return false;
}

bool lockfile_instance::held_elsewhere()
{
    if (lock_ && lock_->isLocked())
        return false;
    QLockFile probe(QString::fromStdString(path_));
    probe.setStaleLockTime(0);
    if (take_lock(probe, path_)) {
        probe.unlock();
        return false;
    }
    return probe.error() == QLockFile::LockFailedError;
}

void lockfile_instance::release()
{
    if (lock_)
        lock_->unlock();
    lock_.reset();
}

} // namespace platform
