#include "engine/engine_timing.h"

#include <QMetaObject>
#include <QTimer>

void qt_engine_scheduler::after(int milliseconds, QObject* context, std::function<void()> work)
{
    // A single-shot timer belongs to the calling thread: hop to the
    // context's thread first so the wait runs there.
    QMetaObject::invokeMethod(
        context, [milliseconds, context, work] { QTimer::singleShot(milliseconds, context, work); },
        Qt::QueuedConnection);
}
