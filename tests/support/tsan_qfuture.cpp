// ThreadSanitizer builds only (see tests/support/CMakeLists.txt).
//
// QtConcurrent::run hands its task to a pool thread through the thread
// pool's queue, inside the Qt library, which is not instrumented:
// ThreadSanitizer does not see that the task (and what it captured) was made
// before it runs there. The task reports itself started on the posting
// thread just before it is queued, and asks whether it was cancelled first
// thing on the pool thread. These definitions take the place of Qt's own
// (the executable's symbols win), mark that hand-over and call Qt's.
//
// The end goes back the same hidden way: the pool thread reports the task
// finished, and Qt posts the watcher's call-out from inside its library, or
// wakes a thread waiting for the future. Qt does both under the future's
// shared mutex (every copy of a future has the same one), as it does a
// watcher's connection to the future, all inside the library: those calls
// acquire the mutex's key when they begin and release it when they end, and
// the watcher's call-out and the end of a wait acquire it, so that what the
// task wrote is seen by whoever handles its end.
#include "tsan_qt_function.h"

#include <QEvent>
#include <QFutureInterfaceBase>
#include <QFutureWatcherBase>

#include <sanitizer/tsan_interface.h>

using tsan_support::qt_function;

extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();

void QFutureInterfaceBase::reportStarted()
{
    static const auto qt_report_started =
        qt_function<void (*)(QFutureInterfaceBase*)>("_ZN20QFutureInterfaceBase13reportStartedEv");
    __tsan_release(this);
    qt_report_started(this);
}

bool QFutureInterfaceBase::isCanceled() const
{
    static const auto qt_is_canceled =
        qt_function<bool (*)(const QFutureInterfaceBase*)>("_ZNK20QFutureInterfaceBase10isCanceledEv");
    __tsan_acquire(const_cast<QFutureInterfaceBase*>(this));
    return qt_is_canceled(this);
}

namespace {

// What Qt does under a future's shared mutex, as ThreadSanitizer sees it.
// Inside, Qt posts the watchers' call-outs into their thread's posted-event
// list under that list's own lock (tests/support/tsan_qpost.cpp): no code of
// ours runs there, so its memory accesses are left out; the
// synchronisation still counts.
class under_future_mutex
{
public:
    explicit under_future_mutex(QMutex* mutex) : key_(mutex)
    {
        __tsan_acquire(key_);
        __tsan_ignore_thread_begin();
    }
    ~under_future_mutex()
    {
        __tsan_ignore_thread_end();
        __tsan_release(key_);
    }
    under_future_mutex(const under_future_mutex&) = delete;
    under_future_mutex& operator=(const under_future_mutex&) = delete;

private:
    QMutex* const key_;
};

} // namespace

void QFutureInterfaceBase::reportFinished()
{
    static const auto qt_report_finished =
        qt_function<void (*)(QFutureInterfaceBase*)>("_ZN20QFutureInterfaceBase14reportFinishedEv");
    // What the task wrote before its end is seen by whoever handles the end,
    // which may begin before this call returns.
    __tsan_release(mutex());
    const under_future_mutex held(mutex());
    qt_report_finished(this);
}

void QFutureInterfaceBase::waitForFinished()
{
    static const auto qt_wait =
        qt_function<void (*)(QFutureInterfaceBase*)>("_ZN20QFutureInterfaceBase15waitForFinishedEv");
    qt_wait(this);
    const under_future_mutex held(mutex());
}

void QFutureWatcherBase::connectOutputInterface()
{
    static const auto qt_connect =
        qt_function<void (*)(QFutureWatcherBase*)>("_ZN18QFutureWatcherBase22connectOutputInterfaceEv");
    const under_future_mutex held(futureInterface().mutex());
    qt_connect(this);
}

void QFutureWatcherBase::disconnectOutputInterface(bool pendingAssignment)
{
    static const auto qt_disconnect = qt_function<void (*)(QFutureWatcherBase*, bool)>(
        "_ZN18QFutureWatcherBase25disconnectOutputInterfaceEb");
    const under_future_mutex held(futureInterface().mutex());
    qt_disconnect(this, pendingAssignment);
}

bool QFutureWatcherBase::event(QEvent* event)
{
    static const auto qt_event =
        qt_function<bool (*)(QFutureWatcherBase*, QEvent*)>("_ZN18QFutureWatcherBase5eventEP6QEvent");
    if (event->type() == QEvent::FutureCallOut)
        __tsan_acquire(futureInterface().mutex());
    return qt_event(this, event);
}
