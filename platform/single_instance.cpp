#include "platform/single_instance.h"

#include "platform/paths.h"

#include <QFile>
#include <QLockFile>
#include <QString>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A lock whose holder cannot be read was made by a process killed before it
// wrote itself there: Qt never finds such a lock stale, and no later start
// ran again. A live maker writes at once and then holds the file's own lock,
// which the kernel lets go with the process.
bool clear_unreadable_lock(const std::string& lock_path)
{
    QLockFile probe(QString::fromStdString(lock_path));
    qint64 pid = 0;
    QString host;
    QString application;
    if (probe.getLockInfo(&pid, &host, &application))
        return false;
    const int fd = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return !held && QFile::remove(QString::fromStdString(lock_path));
}

bool take_lock(QLockFile& lock, const std::string& lock_path)
{
    if (lock.tryLock(0))
        return true;
    if (lock.error() != QLockFile::LockFailedError)
        return false;
    const bool guard_cleared = clear_abandoned_removal_guard(lock_path);
    const bool lock_cleared = clear_unreadable_lock(lock_path);
    return (guard_cleared || lock_cleared) && lock.tryLock(0);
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
    if (take_lock(*lock_, path_)) {
        // Created with the umask's rights; ours only, like every file of ours.
        ::chmod(path_.c_str(), 0600);
        return true;
    }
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
