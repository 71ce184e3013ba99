#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

class NotificationController;

// The one way to a short notice on screen from any thread: the notice is
// carried to the GUI thread and queued in the notification popup. While a
// blocker lives (the main menu), no new popup run starts.
class Notification : public QObject
{
    Q_OBJECT
public:
    enum Priority
    {
        High = 0,
        Normal = 1,
        Low = 2
    };

    static void add(const QString& title, const QString& msg, const QString& icon);
    static void add(const QString& title, const QString& msg, const QString& icon,
                    Notification::Priority priority);
    static void add(const QString& title, const QString& msg, Notification::Priority priority);
    // Created once; the start-up makes it on the GUI thread.
    static Notification* getInstance();
    static void addBlocker(const QObject* blocker);

    NotificationController* getController();
    void addBlockerToList(const QObject* blocker);

signals:
    void displayEnabled();
    void displayDisabled();
    void newNotification(const QString& title, const QString& msg, const QString& icon, int priority);

public slots:
    void enableDisplay();
    void disableDisplay();
    void addPendingNotification(const QString& title, const QString& msg, const QString& icon, int priority);
    void removeBlocker();

private:
    Notification();

    QMutex mutex;
    NotificationController* controller = nullptr;
    QList<const QObject*> blockers;
};
