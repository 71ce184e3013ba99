// ThreadSanitizer builds only (see tests/support/CMakeLists.txt).
//
// A queued call goes into the receiving thread's posted-event list and wakes
// its event dispatcher (an eventfd inside glib), all inside the Qt and glib
// libraries, which are not instrumented and lock with their own futexes:
// ThreadSanitizer sees only the list's reallocations and the eventfd's
// writes, without the lock that orders them, and reports them. Our own code
// does not run inside a queued post, so the post's memory accesses are left
// out; its synchronisation is still seen. A direct or blocking call runs our
// slot inside, so it is passed through untouched. Ending a thread's event
// loop (quit, exit) is such a wake-up too.
#include "tsan_qt_function.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <sanitizer/tsan_interface.h>

using tsan_support::qt_function;

extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();

namespace {

bool posts(const QObject* receiver, Qt::ConnectionType type)
{
    return type == Qt::QueuedConnection || (type == Qt::AutoConnection && receiver != nullptr &&
                                            receiver->thread() != QThread::currentThread());
}

class ignored_accesses
{
public:
    explicit ignored_accesses(bool ignore) : ignore_(ignore)
    {
        if (ignore_)
            __tsan_ignore_thread_begin();
    }
    ~ignored_accesses()
    {
        if (ignore_)
            __tsan_ignore_thread_end();
    }
    ignored_accesses(const ignored_accesses&) = delete;
    ignored_accesses& operator=(const ignored_accesses&) = delete;

private:
    const bool ignore_;
};

} // namespace

bool QMetaObject::invokeMethod(QObject* obj, const char* member, Qt::ConnectionType type,
                               QGenericReturnArgument ret, QGenericArgument val0, QGenericArgument val1,
                               QGenericArgument val2, QGenericArgument val3, QGenericArgument val4,
                               QGenericArgument val5, QGenericArgument val6, QGenericArgument val7,
                               QGenericArgument val8, QGenericArgument val9)
{
    using invoke =
        bool (*)(QObject*, const char*, Qt::ConnectionType, QGenericReturnArgument, QGenericArgument,
                 QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument,
                 QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument);
    static const auto qt_invoke =
        qt_function<invoke>("_ZN11QMetaObject12invokeMethodEP7QObjectPKcN2Qt14ConnectionTypeE22QGenericReturn"
                            "Argument16QGenericArgumentS7_"
                            "S7_S7_S7_S7_S7_S7_S7_S7_");
    const ignored_accesses quiet(posts(obj, type));
    return qt_invoke(obj, member, type, ret, val0, val1, val2, val3, val4, val5, val6, val7, val8, val9);
}

bool QMetaObject::invokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type,
                                   void* ret)
{
    using invoke = bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*);
    static const auto qt_invoke = qt_function<invoke>(
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    const ignored_accesses quiet(posts(object, type));
    return qt_invoke(object, slot, type, ret);
}

void QCoreApplication::postEvent(QObject* receiver, QEvent* event, int priority)
{
    static const auto qt_post =
        qt_function<void (*)(QObject*, QEvent*, int)>("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    const ignored_accesses quiet(true);
    qt_post(receiver, event, priority);
}

// Ending a thread's event loop only wakes its dispatcher the same way.
void QThread::quit()
{
    static const auto qt_quit = qt_function<void (*)(QThread*)>("_ZN7QThread4quitEv");
    const ignored_accesses quiet(true);
    qt_quit(this);
}

void QThread::exit(int returnCode)
{
    static const auto qt_exit = qt_function<void (*)(QThread*, int)>("_ZN7QThread4exitEi");
    const ignored_accesses quiet(true);
    qt_exit(this, returnCode);
}
