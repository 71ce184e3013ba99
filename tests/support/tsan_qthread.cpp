// ThreadSanitizer builds only (see tests/support/CMakeLists.txt).
//
// QThread starts its threads detached and QThread::wait returns once the
// thread's end was recorded under QThread's own mutex, inside the Qt library,
// which is not instrumented: ThreadSanitizer never sees that the thread's
// work, its deferred deletions and its thread-storage clean-up came before
// wait's return, and reports every object the waiting thread then destroys.
// The thread now says it is done from its last thread-storage clean-up (after
// its deferred deletions, before Qt records the end), and a wait or an
// isFinished that saw the end takes that hand-over. These definitions take
// the place of Qt's own (the executable's symbols win) and call Qt's.
#include "tsan_qt_function.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QThreadStorage>
#include <QVariant>

#include <sanitizer/tsan_interface.h>

using tsan_support::qt_function;

namespace {

// Lives in the started thread's storage; Qt destroys it as the thread ends.
class thread_end
{
public:
    explicit thread_end(QThread* thread) : thread_(thread) {}
    ~thread_end() { __tsan_release(thread_); }
    thread_end(const thread_end&) = delete;
    thread_end& operator=(const thread_end&) = delete;

private:
    QThread* const thread_;
};

QThreadStorage<thread_end*>& thread_ends()
{
    static QThreadStorage<thread_end*> ends;
    return ends;
}

const char* const marked_property = "_ruved_tsan_thread_end";

} // namespace

void QThread::start(Priority priority)
{
    static const auto qt_start = qt_function<void (*)(QThread*, Priority)>("_ZN7QThread5startENS_8PriorityE");
    // started is emitted on the new thread before run(); one connection per
    // QThread even when it is started again.
    if (!property(marked_property).toBool()) {
        setProperty(marked_property, true);
        QThread* const thread = this;
        connect(
            this, &QThread::started, this,
            [thread] {
                if (!thread_ends().hasLocalData())
                    thread_ends().setLocalData(new thread_end(thread));
            },
            Qt::DirectConnection);
    }
    qt_start(this, priority);
}

bool QThread::wait(QDeadlineTimer deadline)
{
    static const auto qt_wait =
        qt_function<bool (*)(QThread*, QDeadlineTimer)>("_ZN7QThread4waitE14QDeadlineTimer");
    const bool ended = qt_wait(this, deadline);
    if (ended)
        __tsan_acquire(this);
    return ended;
}

bool QThread::wait(unsigned long time)
{
    static const auto qt_wait = qt_function<bool (*)(QThread*, unsigned long)>("_ZN7QThread4waitEm");
    const bool ended = qt_wait(this, time);
    if (ended)
        __tsan_acquire(this);
    return ended;
}

bool QThread::isFinished() const
{
    static const auto qt_is_finished = qt_function<bool (*)(const QThread*)>("_ZNK7QThread10isFinishedEv");
    const bool finished = qt_is_finished(this);
    if (finished)
        __tsan_acquire(const_cast<QThread*>(this));
    return finished;
}
