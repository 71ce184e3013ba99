#include "platform/single_instance.h"

#include "platform/paths.h"

#include <QLockFile>
#include <QString>

namespace platform {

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
    if (lock_->tryLock(0))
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
    if (probe.tryLock(0)) {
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
