#pragma once

#include "gui/notification.h"
#include "gui/stylesheetdialog.h"

#include <QList>
#include <QMutex>
#include <QPointer>
#include <QSemaphore>
#include <array>
#include <memory>

// The popup of the hub's notices in the bottom-right corner of the primary
// screen: one card at a time, highest priority first; it grows out of the
// screen's bottom edge, keeps each card a while, slides the next in and
// sinks back when nothing waits.
class NotificationDialog : public StyleSheetDialog
{
    Q_OBJECT
public:
    explicit NotificationDialog(QWidget* parent);
    ~NotificationDialog() override;

    // The window owns the card from now on.
    void addNotification(Notification::Priority priority, std::unique_ptr<QWidget> card);
    void enableDisplay();
    void disableDisplay();

    QWidget* currentCard() const { return current; }
    int waitingCards() const;
    // Time a card stays after its entry (5000 ms) and of each movement (200 ms).
    void setTimings(int shownMs, int movementMs);

signals:
    void notificationAdded();

public slots:
    void displayNotification();
    void onNotificationDisplayed();
    void hideNotification();
    void onWindowHidden();

private:
    QWidget* getFirstWidget();
    void displayWidget(QWidget* card);
    void changeWidget(QWidget* card);
    void showWindow();
    void hideWindow();

    QSemaphore busy{1};
    mutable QMutex mutex;
    std::array<QList<QWidget*>, 3> queues;
    QPointer<QWidget> current;
    bool enabled = true;
    int shown_ms = 5000;
    int movement_ms = 200;
};
