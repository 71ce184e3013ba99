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
// wakes a thread waiting for the future. The report releases the future's
// shared state (every copy of a future has the same mutex), the watcher's
// call-out and the end of a wait acquire it: what the task wrote is seen by
// whoever handles its end.
#include "tsan_qt_function.h"

#include <QEvent>
#include <QFutureInterfaceBase>
#include <QFutureWatcherBase>

#include <sanitizer/tsan_interface.h>

using tsan_support::qt_function;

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

void QFutureInterfaceBase::reportFinished()
{
    static const auto qt_report_finished =
        qt_function<void (*)(QFutureInterfaceBase*)>("_ZN20QFutureInterfaceBase14reportFinishedEv");
    __tsan_release(mutex());
    qt_report_finished(this);
}

void QFutureInterfaceBase::waitForFinished()
{
    static const auto qt_wait =
        qt_function<void (*)(QFutureInterfaceBase*)>("_ZN20QFutureInterfaceBase15waitForFinishedEv");
    qt_wait(this);
    __tsan_acquire(mutex());
}

bool QFutureWatcherBase::event(QEvent* event)
{
    static const auto qt_event =
        qt_function<bool (*)(QFutureWatcherBase*, QEvent*)>("_ZN18QFutureWatcherBase5eventEP6QEvent");
    if (event->type() == QEvent::FutureCallOut)
        __tsan_acquire(futureInterface().mutex());
    return qt_event(this, event);
}
