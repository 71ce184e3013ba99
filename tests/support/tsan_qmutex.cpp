// ThreadSanitizer builds only (see tests/support/CMakeLists.txt).
//
// QMutex locks and unlocks inside the Qt library, which is not instrumented:
// ThreadSanitizer never sees the lock, so every QMutex-guarded member looks
// unguarded to it and each contended lock gives a false report. These
// definitions take the place of Qt's own (the executable's symbols win),
// tell ThreadSanitizer what happens, and call Qt's functions to do it.
#include <QMutex>

#include "tsan_qt_function.h"

#include <sanitizer/tsan_interface.h>

using tsan_support::qt_function;

void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto qt_lock = qt_function<void (*)(QMutex*)>("_ZN6QMutex4lockEv");
    __tsan_mutex_pre_lock(this, 0);
    qt_lock(this);
    __tsan_mutex_post_lock(this, 0, 0);
}

bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto qt_try_lock = qt_function<bool (*)(QMutex*, int)>("_ZN6QMutex7tryLockEi");
    __tsan_mutex_pre_lock(this, __tsan_mutex_try_lock);
    const bool locked = qt_try_lock(this, timeout);
    __tsan_mutex_post_lock(
        this, locked ? __tsan_mutex_try_lock : __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed, 0);
    return locked;
}

void QMutex::unlock() noexcept
{
    static const auto qt_unlock = qt_function<void (*)(QMutex*)>("_ZN6QMutex6unlockEv");
    __tsan_mutex_pre_unlock(this, 0);
    qt_unlock(this);
    __tsan_mutex_post_unlock(this, 0);
}
