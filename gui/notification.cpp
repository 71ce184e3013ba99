/*
 * Turns calls from any thread into queued signals handled on the application's thread. add() emits
 * newNotification, and addPendingNotification() hands the notice to the controller there. Blockers
 * are kept in a list under the mutex: the first one in sends displayDisabled, and the last one
 * destroyed sends displayEnabled.
 */
#include "gui/notification.h"

#include "gui/notificationcontroller.h"

#include <QCoreApplication>
#include <QMutexLocker>

Notification::Notification() : QObject(nullptr)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        moveToThread(app->thread());
    // Queued also on the GUI thread: a notice never reaches the popup
    // before control is back in the event loop.
    connect(this, &Notification::newNotification, this, &Notification::addPendingNotification,
            Qt::QueuedConnection);
    connect(this, &Notification::displayEnabled, this, &Notification::enableDisplay, Qt::QueuedConnection);
    connect(this, &Notification::displayDisabled, this, &Notification::disableDisplay, Qt::QueuedConnection);
}

Notification* Notification::getInstance()
{
    // Lives as long as the process; a static local is made once whatever
    // threads ask first.
    static Notification* const instance = new Notification();
    return instance;
}

void Notification::add(const QString& title, const QString& msg, const QString& icon)
{
    add(title, msg, icon, Low);
}

void Notification::add(const QString& title, const QString& msg, Notification::Priority priority)
{
    add(title, msg, QString(), priority);
}

void Notification::add(const QString& title, const QString& msg, const QString& icon,
                       Notification::Priority priority)
{
    emit getInstance()->newNotification(title, msg, icon, static_cast<int>(priority));
}

void Notification::addBlocker(const QObject* blocker)
{
    getInstance()->addBlockerToList(blocker);
}

NotificationController* Notification::getController()
{
    // Made on first use. The slots call this on the GUI thread, where the controller's window has
    // to be created.
    if (controller == nullptr)
        controller = new NotificationController();
    return controller;
}

void Notification::addBlockerToList(const QObject* blocker)
{
    QMutexLocker lock(&mutex);
    // The queued connection matters here: a direct call of disableDisplay() would lock the same
    // non-recursive mutex again and hang.
    if (blockers.isEmpty())
        emit displayDisabled();
    blockers.append(blocker);
    connect(blocker, &QObject::destroyed, this, &Notification::removeBlocker);
}

void Notification::removeBlocker()
{
    QMutexLocker lock(&mutex);
    // sender() is null when the slot is called directly and not through destroyed; then there is
    // no blocker to take out.
    const QObject* gone = sender();
    if (gone == nullptr)
        return;
    blockers.removeOne(gone);
    if (blockers.isEmpty())
        emit displayEnabled();
}

void Notification::enableDisplay()
{
    QMutexLocker lock(&mutex);
    getController()->enableDisplay();
}

void Notification::disableDisplay()
{
    QMutexLocker lock(&mutex);
    getController()->disableDisplay();
}

void Notification::addPendingNotification(const QString& title, const QString& msg, const QString& icon,
                                          int priority)
{
    QMutexLocker lock(&mutex);
    // The popup window uses the priority as an index into its three queues, so a value such as 7
    // or -1 becomes Low.
    const int kept = priority < High || priority > Low ? Low : priority;
    getController()->addNotification(title, msg, icon, static_cast<Notification::Priority>(kept));
}
