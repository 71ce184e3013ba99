// ThreadSanitizer builds only (see tests/support/CMakeLists.txt).
//
// QMutex locks and unlocks inside the Qt library, which is not instrumented:
// ThreadSanitizer never sees the lock, so every QMutex-guarded member looks
// unguarded to it and each contended lock gives a false report. These
// definitions take the place of Qt's own (the executable's symbols win),
// tell ThreadSanitizer what happens, and call Qt's functions to do it.
#include <QDeadlineTimer>
#include <QMutex>
#include <QWaitCondition>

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

// QWaitCondition::wait lets go of the mutex and takes it again inside the Qt
// library, by direct calls that do not pass through the definitions above:
// without this, the waiting thread still holds the mutex for ThreadSanitizer
// and the next thread to lock it is reported as a double lock. The wait
// itself goes through pthread calls that ThreadSanitizer sees.
namespace {

template <class Wait> bool released_while(QMutex* lockedMutex, Wait wait)
{
    // Qt refuses these without touching the mutex.
    if (lockedMutex == nullptr || lockedMutex->isRecursive())
        return wait();
    __tsan_mutex_pre_unlock(lockedMutex, 0);
    __tsan_mutex_post_unlock(lockedMutex, 0);
    const bool woken = wait();
    __tsan_mutex_pre_lock(lockedMutex, 0);
    __tsan_mutex_post_lock(lockedMutex, 0, 0);
    return woken;
}

} // namespace

bool QWaitCondition::wait(QMutex* lockedMutex, QDeadlineTimer deadline)
{
    static const auto qt_wait = qt_function<bool (*)(QWaitCondition*, QMutex*, QDeadlineTimer)>(
        "_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
    return released_while(lockedMutex, [&] { return qt_wait(this, lockedMutex, deadline); });
}

bool QWaitCondition::wait(QMutex* lockedMutex, unsigned long time)
{
    static const auto qt_wait =
        qt_function<bool (*)(QWaitCondition*, QMutex*, unsigned long)>("_ZN14QWaitCondition4waitEP6QMutexm");
    return released_while(lockedMutex, [&] { return qt_wait(this, lockedMutex, time); });
}
