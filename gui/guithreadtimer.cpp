/*
 * Delays a callback on the application's thread, whichever thread asks.
 */
#include "gui/guithreadtimer.h"

#include <QCoreApplication>
#include <QTimer>
#include <memory>

void start_on_gui_thread(int ms, std::function<void()> action, Qt::TimerType type)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return;
    // No parent: moveToThread() refuses an object that has one.
    auto made = std::make_unique<QTimer>();
    made->moveToThread(app->thread());
    made->setSingleShot(true);
    made->setTimerType(type);
    QTimer* timer = made.release(); // deletes itself once fired
    QObject::connect(timer, &QTimer::timeout, timer, std::move(action), Qt::DirectConnection);
    QObject::connect(timer, &QTimer::timeout, timer, &QObject::deleteLater);
    // A QTimer must be started in its own thread, so the start goes through that thread's event
    // queue.
    QMetaObject::invokeMethod(timer, "start", Qt::QueuedConnection, Q_ARG(int, ms));
}
