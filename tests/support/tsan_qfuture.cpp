// ThreadSanitizer builds only (see tests/support/CMakeLists.txt).
//
// QtConcurrent::run hands its task to a pool thread through the thread
// pool's queue, inside the Qt library, which is not instrumented:
// ThreadSanitizer does not see that the task (and what it captured) was made
// before it runs there. The task reports itself started on the posting
// thread just before it is queued, and asks whether it was cancelled first
// thing on the pool thread. These definitions take the place of Qt's own
// (the executable's symbols win), mark that hand-over and call Qt's.
#include "tsan_qt_function.h"

#include <QFutureInterfaceBase>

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
