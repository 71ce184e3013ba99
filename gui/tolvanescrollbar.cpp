/*
 * Shows scroll bars while in use and hides them after a delay. TolvaneScrollBar switches a
 * property for the style sheet to read; TolvaneScrollBarHover hands its input to such a bar and
 * switches a list's scroll bar policy. Each has its own timer and hover flag: raise_scrollbar
 * starts the delay, scrollBarRefresh ends it, and enter and leave act at once. The overlay uses
 * its bar and list without a null test, so both must exist whenever it gets events.
 */
#include "gui/tolvanescrollbar.h"

#include "gui/styling.h"

#include <QListWidget>

namespace {
const char* const visible_property = "TolvaneScrollBarVisible";
constexpr int hide_delay_ms = 2000;

// Also resizes the widget, whether or not it already had a name.
void name_if_unnamed(QWidget* widget, const QString& name)
{
    if (widget->objectName().isEmpty())
        widget->setObjectName(name);
    widget->resize(400, 300);
}
} // namespace

TolvaneScrollBar::TolvaneScrollBar(bool alwaysVisible, QWidget* parent)
    : QScrollBar(parent), alwaysVisible(alwaysVisible)
{
    name_if_unnamed(this, QStringLiteral("TolvaneScrollBar"));
    // For an always visible bar this value is final: raise, refresh, enter and leave return before
    // changing it.
    setProperty(visible_property, alwaysVisible ? QStringLiteral("true") : QStringLiteral("false"));
    connect(&timer_, &QTimer::timeout, this, &TolvaneScrollBar::scrollBarRefresh, Qt::DirectConnection);
}

// Changes only the property and the styling, not QWidget visibility, so a bar marked hidden can
// still receive events.
void TolvaneScrollBar::setShown(bool shown)
{
    set_style_property(this, visible_property, shown);
}

void TolvaneScrollBar::raise_scrollbar()
{
    if (alwaysVisible)
        return;
    if (property(visible_property).toString() == QLatin1String("false"))
        setShown(true);
    // Restarts the full delay on each use: scrolling at 0 and again at 1500 ms hides the bar at
    // 3500 ms.
    timer_.stop();
    timer_.setInterval(hide_delay_ms);
    timer_.start();
}

void TolvaneScrollBar::scrollBarRefresh()
{
    if (alwaysVisible)
        return;
    if (!hovered)
        setShown(false);
    // A QTimer repeats by default, so without the stop it would fire again every 2000 ms.
    timer_.stop();
}

void TolvaneScrollBar::enterEvent(QEvent* event)
{
    QScrollBar::enterEvent(event);
    if (alwaysVisible)
        return;
    setShown(true);
    hovered = true;
}

void TolvaneScrollBar::leaveEvent(QEvent* event)
{
    QScrollBar::leaveEvent(event);
    if (alwaysVisible)
        return;
    setShown(false);
    hovered = false;
}

void TolvaneScrollBar::wheelEvent(QWheelEvent* event)
{
    QScrollBar::wheelEvent(event);
    raise_scrollbar();
}

void TolvaneScrollBar::keyPressEvent(QKeyEvent* event)
{
    QScrollBar::keyPressEvent(event);
    raise_scrollbar();
}

void TolvaneScrollBar::keyReleaseEvent(QKeyEvent* event)
{
    QScrollBar::keyReleaseEvent(event);
    raise_scrollbar();
}

TolvaneScrollBarHover::TolvaneScrollBarHover(TolvaneScrollBar* bar, QListWidget* list, QWidget* parent)
    : QWidget(parent), bar_(bar), list_(list)
{
    name_if_unnamed(this, QStringLiteral("TolvaneScrollBarHover"));
    connect(&timer_, &QTimer::timeout, this, &TolvaneScrollBarHover::scrollBarRefresh, Qt::DirectConnection);
}

void TolvaneScrollBarHover::raise_scrollbar()
{
    // AsNeeded shows the list's bar only if the rows overflow. Another policy, such as AlwaysOn,
    // is kept here until the delay ends.
    if (list_->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
        list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    timer_.stop();
    timer_.setInterval(hide_delay_ms);
    timer_.start();
}

void TolvaneScrollBarHover::scrollBarRefresh()
{
    if (!hovered)
        list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    timer_.stop();
}

void TolvaneScrollBarHover::enterEvent(QEvent* event)
{
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    bar_->enterEvent(event);
    hovered = true;
}

void TolvaneScrollBarHover::leaveEvent(QEvent* event)
{
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bar_->leaveEvent(event);
    hovered = false;
}

void TolvaneScrollBarHover::wheelEvent(QWheelEvent* event)
{
    // The bar restarts its own timer in its handler; raise_scrollbar then does the same for the
    // overlay.
    bar_->wheelEvent(event);
    raise_scrollbar();
}

void TolvaneScrollBarHover::keyPressEvent(QKeyEvent* event)
{
    bar_->keyPressEvent(event);
    raise_scrollbar();
}

void TolvaneScrollBarHover::keyReleaseEvent(QKeyEvent* event)
{
    bar_->keyReleaseEvent(event);
    raise_scrollbar();
}

// Positions go on untranslated, in overlay coordinates, so the overlay and the bar need the same
// origin. Mouse buttons do not restart the overlay's delay.
void TolvaneScrollBarHover::mousePressEvent(QMouseEvent* event)
{
    bar_->mousePressEvent(event);
}

void TolvaneScrollBarHover::mouseMoveEvent(QMouseEvent* event)
{
    bar_->mouseMoveEvent(event);
}

void TolvaneScrollBarHover::mouseReleaseEvent(QMouseEvent* event)
{
    bar_->mouseReleaseEvent(event);
}
