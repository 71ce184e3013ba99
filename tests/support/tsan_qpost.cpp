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
//
// The post's lock is what orders the poster's work before the receiver's
// handling of the event, and ThreadSanitizer does not see it either. Each
// hand-off is marked on its own object, so that a slot sees only what came
// before the post it handles: a posted event releases the event itself; a
// queued call made with invokeMethod releases its receiver; an emitted
// signal releases its sender's signal (the connection's source: the
// receivers are Qt's to know). Qt's event-notify callback runs on the
// receiving thread before each event and acquires the matching one: the
// event, the sender's signal the queued call carries, or the receiver for a
// call without sender.
//
// A queued call's arguments are copies Qt makes inside the emission, and the
// receiving thread may handle the call before the emission returns: each copy
// is marked on itself once made (by the type's registered constructor, our
// code), and acquired where the call is handled.
#include "tsan_qt_function.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QMetaObject>
#include <QMetaType>
#include <QThread>
#include <QtCore/private/qmetaobject_p.h>
#include <QtCore/private/qobject_p.h>

#include <sanitizer/tsan_interface.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

using tsan_support::qt_function;

extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();

namespace {

// Keys inside the object's own first bytes (its vtable pointer, which
// nothing else marks): the receiver's first, the sender's signals the next
// fourteen (signals fourteen apart share one).
void* receiver_key(const QObject* receiver)
{
    return const_cast<char*>(reinterpret_cast<const char*>(receiver)) + 1;
}

void* signal_key(const QObject* sender, int signal_index)
{
    return const_cast<char*>(reinterpret_cast<const char*>(sender)) + 2 + signal_index % 14;
}

// A registered type's constructor, wrapped so that each copy it makes is
// released on its own address. A constructor is a plain function pointer, so
// each type takes its own wrapper from a fixed pool.
using constructor = QMetaType::Constructor;
constexpr std::size_t constructor_slots = 512;

std::array<std::atomic<constructor>, constructor_slots>& wrapped_constructors()
{
    static std::array<std::atomic<constructor>, constructor_slots> originals{};
    return originals;
}

template <std::size_t N> void* construct_and_release(void* where, const void* copy)
{
    void* const made = wrapped_constructors()[N].load(std::memory_order_acquire)(where, copy);
    __tsan_release(made);
    return made;
}

template <std::size_t... N>
constexpr std::array<constructor, sizeof...(N)> constructor_wrappers(std::index_sequence<N...> /*slots*/)
{
    return {&construct_and_release<N>...};
}

constructor releasing(constructor original)
{
    static constexpr auto wrappers = constructor_wrappers(std::make_index_sequence<constructor_slots>());
    static std::mutex lock;
    static std::map<constructor, constructor> known;
    if (original == nullptr)
        return original;
    const std::lock_guard<std::mutex> held(lock);
    const auto found = known.find(original);
    if (found != known.end())
        return found->second;
    if (known.size() == constructor_slots) {
        std::fprintf(stderr, "tsan support: more than %zu registered types, the rest unmarked\n",
                     constructor_slots);
        return original;
    }
    const std::size_t slot = known.size();
    wrapped_constructors()[slot].store(original, std::memory_order_release);
    known.emplace(original, wrappers[slot]);
    return wrappers[slot];
}

// A queued call's argument copies, each released where it was made. (A
// blocking call carries the caller's own arguments, not copies: that call
// is marked as a whole, below.)
void acquire_argument_copies(QEvent* event)
{
    __tsan_ignore_thread_begin();
    auto* const call = dynamic_cast<QMetaCallEvent*>(event);
    if (call != nullptr) {
        void** const args = call->args();
        // Qt keeps the argument types right after the arguments.
        const auto count = reinterpret_cast<void**>(call->types()) - args;
        for (std::ptrdiff_t n = 1; n < count; ++n)
            if (args[n] != nullptr)
                __tsan_acquire(args[n]);
    }
    __tsan_ignore_thread_end();
}

bool acquire_what_was_posted(void** data)
{
    const auto* const receiver = static_cast<const QObject*>(data[0]);
    auto* const event = static_cast<QEvent*>(data[1]);
    __tsan_acquire(event);
    // The event was written by the posting thread before the post.
    __tsan_ignore_thread_begin();
    const bool queued_call = event->type() == QEvent::MetaCall;
    const bool deferred_delete = event->type() == QEvent::DeferredDelete;
    const QObject* sender = nullptr;
    int signal_index = 0;
    if (queued_call) {
        const auto* const call = static_cast<const QAbstractMetaCallEvent*>(event);
        sender = call->sender();
        signal_index = call->signalId();
    }
    __tsan_ignore_thread_end();
    if (queued_call) {
        __tsan_acquire(sender != nullptr ? signal_key(sender, signal_index) : receiver_key(receiver));
        acquire_argument_copies(event);
    }
    // A thread's objects deleted as it ends are deleted after it was asked to
    // end (see QThread::quit below).
    if (deferred_delete && receiver != nullptr)
        __tsan_acquire(receiver->thread());
    // Not handled here: Qt delivers the event as usual.
    return false;
}

[[maybe_unused]] const bool delivered_events_acquire =
    QInternal::registerCallback(QInternal::EventNotifyCallback, acquire_what_was_posted);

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

// A blocking call runs the slot on the receiver's thread while the caller
// waits on a semaphore inside Qt: the slot starts after what the caller did
// before the call (marked on the slot object), and the caller goes on after
// what the slot did (marked on a key of the caller's, which waits meanwhile).
class blocking_slot : public QtPrivate::QSlotObjectBase
{
public:
    blocking_slot(QtPrivate::QSlotObjectBase* inner, void* key)
        : QSlotObjectBase(&blocking_slot::impl), inner_(inner), key_(key)
    {
    }

private:
    static void impl(int which, QSlotObjectBase* self, QObject* receiver, void** args, bool* ret)
    {
        auto* const me = static_cast<blocking_slot*>(self);
        switch (which) {
        case Destroy:
            me->inner_->destroyIfLastRef();
            delete me;
            break;
        case Call:
            // Its own address: its fields were written before the hand-over.
            __tsan_acquire(self);
            me->inner_->call(receiver, args);
            __tsan_release(me->key_);
            break;
        default:
            if (ret != nullptr)
                *ret = false;
            break;
        }
    }

    QtPrivate::QSlotObjectBase* const inner_;
    void* const key_;
};

void* blocking_key()
{
    thread_local char key;
    return &key;
}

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
    if (posts(obj, type))
        __tsan_release(receiver_key(obj));
    const ignored_accesses quiet(posts(obj, type));
    return qt_invoke(obj, member, type, ret, val0, val1, val2, val3, val4, val5, val6, val7, val8, val9);
}

bool QMetaObject::invokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type,
                                   void* ret)
{
    using invoke = bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*);
    static const auto qt_invoke = qt_function<invoke>(
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    if (type == Qt::BlockingQueuedConnection && slot != nullptr) {
        void* const key = blocking_key();
        // Qt counts the references to the slot object and frees it with the last.
        auto* const wrapped = new blocking_slot(slot, key);
        __tsan_release(wrapped);
        const bool called = qt_invoke(object, wrapped, type, ret);
        __tsan_acquire(key);
        return called;
    }
    if (posts(object, type))
        __tsan_release(receiver_key(object));
    const ignored_accesses quiet(posts(object, type));
    return qt_invoke(object, slot, type, ret);
}

void QCoreApplication::postEvent(QObject* receiver, QEvent* event, int priority)
{
    static const auto qt_post =
        qt_function<void (*)(QObject*, QEvent*, int)>("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    __tsan_release(event);
    const ignored_accesses quiet(true);
    qt_post(receiver, event, priority);
}

// A signal our code emits: its queued connections post a call. Direct
// connections run our slots inside, so nothing is left out here.
void QMetaObject::activate(QObject* sender, const QMetaObject* meta, int local_signal_index, void** argv)
{
    static const auto qt_activate = qt_function<void (*)(QObject*, const QMetaObject*, int, void**)>(
        "_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
    // Queued calls carry the signal's index among all the class's signals.
    void* const key = signal_key(sender, local_signal_index + QMetaObjectPrivate::signalOffset(meta));
    __tsan_release(key);
    qt_activate(sender, meta, local_signal_index, argv);
    // Again once the calls are posted: the events Qt made for them inside
    // are part of what their handling reads.
    __tsan_release(key);
}

// Ending a thread's event loop only wakes its dispatcher the same way.
void QThread::quit()
{
    static const auto qt_quit = qt_function<void (*)(QThread*)>("_ZN7QThread4quitEv");
    __tsan_release(this);
    const ignored_accesses quiet(true);
    qt_quit(this);
}

void QThread::exit(int returnCode)
{
    static const auto qt_exit = qt_function<void (*)(QThread*, int)>("_ZN7QThread4exitEi");
    __tsan_release(this);
    const ignored_accesses quiet(true);
    qt_exit(this, returnCode);
}

// Every wake-up of a glib main context (Qt's dispatcher wake-up after a post,
// also from posts made inside Qt, such as a queued signal Qt D-Bus emits to
// its own thread) writes to the eventfd glib made on the context's thread and
// handed over under glib's own lock. That access is left out; the write's
// synchronisation still counts.
extern "C" void g_main_context_wakeup(void* context)
{
    static const auto glib_wakeup = qt_function<void (*)(void*)>("g_main_context_wakeup");
    const ignored_accesses quiet(true);
    glib_wakeup(context);
}

// Types registered from our code (and Qt's other libraries): their
// constructors are what Qt copies a queued call's arguments with.
int QMetaType::registerNormalizedType(const ::QByteArray& normalizedTypeName, Destructor destructor,
                                      Constructor constructor, int size, TypeFlags flags,
                                      const QMetaObject* metaObject)
{
    using registration =
        int (*)(const ::QByteArray&, Destructor, Constructor, int, TypeFlags, const QMetaObject*);
    static const auto qt_register =
        qt_function<registration>("_ZN9QMetaType22registerNormalizedTypeERK10QByteArrayPFvPvEPFS3_S3_"
                                  "PKvEi6QFlagsINS_8TypeFlagEEPK11QMetaObject");
    return qt_register(normalizedTypeName, destructor, releasing(constructor), size, flags, metaObject);
}
