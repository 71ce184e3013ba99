/*
 * Runs the popup as a loop driven by signals, animations and a timer. addNotification() queues a
 * card and signals displayNotification(), which takes the busy semaphore and shows the first card;
 * the end of its movement starts the timer, and hideNotification() then frees busy and goes round
 * again. With no card left, hideWindow() sinks the window and onWindowHidden() frees busy. The
 * mutex guards the queues and the enabled flag; the current card is handled without it.
 */
#include "gui/notificationdialog.h"

#include "gui/windowhints.h"

#include <algorithm>

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QMutexLocker>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>

NotificationDialog::NotificationDialog(QWidget* parent)
    : StyleSheetDialog(parent, {Qt::WA_DeleteOnClose}, Qt::ToolTip)
{
    setObjectName(QStringLiteral("NotificationDialog"));
    resize(400, 300);
    windowhints::set_product_title(this);
    connect(this, &NotificationDialog::notificationAdded, this, &NotificationDialog::displayNotification,
            Qt::QueuedConnection);
}

NotificationDialog::~NotificationDialog()
{
    QMutexLocker lock(&mutex);
    // A card gets the window as its parent in displayWidget(); those still queued have to be
    // deleted here.
    for (QList<QWidget*>& queue : queues)
        qDeleteAll(queue);
}

void NotificationDialog::setTimings(int shownMs, int movementMs)
{
    shown_ms = shownMs;
    movement_ms = movementMs;
}

int NotificationDialog::waitingCards() const
{
    QMutexLocker lock(&mutex);
    int count = 0;
    for (const QList<QWidget*>& queue : queues)
        count += queue.size();
    return count;
}

void NotificationDialog::addNotification(Notification::Priority priority, std::unique_ptr<QWidget> card)
{
    bool display = false;
    {
        QMutexLocker lock(&mutex);
        queues.at(static_cast<std::size_t>(priority)).append(card.release());
        display = enabled;
    }
    if (display)
        emit notificationAdded();
}

void NotificationDialog::enableDisplay()
{
    {
        QMutexLocker lock(&mutex);
        enabled = true;
    }
    // Cards queued while the display was off sent no signal, so this one starts them. With none
    // waiting, the pass ends in hideWindow() and busy is given back from there.
    emit notificationAdded();
}

void NotificationDialog::disableDisplay()
{
    QMutexLocker lock(&mutex);
    // A run already under way still empties the queues, as displayNotification() doesn't look at
    // this flag.
    enabled = false;
}

void NotificationDialog::displayNotification()
{
    // Taken while a card is on screen or the window moves: the card waits.
    if (!busy.tryAcquire())
        return;
    if (QWidget* card = getFirstWidget())
        displayWidget(card);
    else
        hideWindow();
}

QWidget* NotificationDialog::getFirstWidget()
{
    QMutexLocker lock(&mutex);
    // The queues stand in the order High, Normal, Low: with Low A, High B and Low C queued, the
    // cards come out as B, A, C.
    for (QList<QWidget*>& queue : queues)
        if (!queue.isEmpty())
            return queue.takeFirst();
    return nullptr;
}

void NotificationDialog::displayWidget(QWidget* card)
{
    card->setParent(this);
    // Polishing applies the style sheet first, so that sizeHint() measures the card as it will be
    // drawn.
    card->ensurePolished();
    card->resize(card->sizeHint());
    if (current)
        changeWidget(card);
    else {
        current = card;
        card->move(0, 0);
        card->show();
        showWindow();
    }
}

void NotificationDialog::showWindow()
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize hint = current->sizeHint();
    const int x = available.width() - hint.width() - 10;
    const int bottom = available.height() - 10;
    auto* grow = new QPropertyAnimation(this, "geometry", this);
    grow->setDuration(movement_ms);
    grow->setStartValue(QRect(x, bottom, hint.width(), 1));
    grow->setEndValue(QRect(x, bottom - hint.height(), hint.width(), hint.height()));
    connect(grow, &QPropertyAnimation::finished, this, &NotificationDialog::onNotificationDisplayed);
    grow->start(QAbstractAnimation::DeleteWhenStopped);
    // Starting the animation has already set the 1-pixel-high geometry, so the window doesn't
    // flash at its old size.
    show();
}

void NotificationDialog::changeWidget(QWidget* next)
{
    const QSize hint = next->sizeHint();
    QWidget* outgoing = current;
    auto* leave = new QPropertyAnimation(outgoing, "pos", this);
    leave->setDuration(movement_ms);
    leave->setStartValue(QPoint(0, 0));
    leave->setEndValue(QPoint(0, hint.height()));
    // The old card must live until it has slid out; current points at the next card by then.
    connect(leave, &QPropertyAnimation::finished, outgoing, &QObject::deleteLater);
    leave->start(QAbstractAnimation::DeleteWhenStopped);

    auto* fade = new QGraphicsOpacityEffect(outgoing);
    outgoing->setGraphicsEffect(fade);
    auto* fading = new QPropertyAnimation(fade, "opacity", this);
    fading->setDuration(movement_ms);
    fading->setStartValue(1.0);
    fading->setEndValue(0.0);
    fading->start(QAbstractAnimation::DeleteWhenStopped);

    current = next;
    next->show();
    auto* drop = new QPropertyAnimation(next, "pos", this);
    drop->setDuration(movement_ms);
    drop->setStartValue(QPoint(0, -hint.height()));
    drop->setEndValue(QPoint(0, 0));
    drop->start(QAbstractAnimation::DeleteWhenStopped);

    const QRect now = geometry();
    auto* resize = new QPropertyAnimation(this, "geometry", this);
    resize->setDuration(movement_ms);
    resize->setStartValue(now);
    // Keeps the bottom edge still: from y 700 and height 80 to a card of height 120, y becomes 700
    // + 80 - 120 = 660.
    resize->setEndValue(QRect(now.x(), now.y() + now.height() - hint.height(), hint.width(), hint.height()));
    connect(resize, &QPropertyAnimation::finished, this, &NotificationDialog::onNotificationDisplayed);
    resize->start(QAbstractAnimation::DeleteWhenStopped);
}

void NotificationDialog::onNotificationDisplayed()
{
    QTimer::singleShot(shown_ms, this, &NotificationDialog::hideNotification);
}

void NotificationDialog::hideNotification()
{
    // Freed first, because displayNotification() returns at once when it can't take busy.
    busy.release();
    displayNotification();
}

void NotificationDialog::hideWindow()
{
    const QRect now = geometry();
    auto* sink = new QPropertyAnimation(this, "geometry", this);
    sink->setDuration(movement_ms);
    sink->setStartValue(now);
    sink->setEndValue(QRect(now.x(), now.y() + now.height(), now.width(), 0));
    connect(sink, &QPropertyAnimation::finished, this, &NotificationDialog::onWindowHidden);
    sink->start(QAbstractAnimation::DeleteWhenStopped);
}

void NotificationDialog::onWindowHidden()
{
    hide();
    if (current)
        current->deleteLater();
    // With current null, the next card takes the showWindow() path again instead of replacing an
    // old one.
    current = nullptr;
    busy.release();
    // A card queued while the window sank is shown now, not at the next notice.
    bool waiting = false;
    {
        QMutexLocker lock(&mutex);
        waiting = enabled && std::any_of(queues.begin(), queues.end(),
                                         [](const QList<QWidget*>& queue) { return !queue.isEmpty(); });
    }
    if (waiting)
        emit notificationAdded();
}
