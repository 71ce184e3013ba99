/*
 * Builds the transfers page: a message label, the list over it and a thin hover bar at the right
 * edge. The list hands its wheel and key events to the page, which sends them on to the hover bar.
 * The hover bar is built on the list's real scroll bar, which stays hidden.
 */
#include "gui/legacysettings/transferstab.h"

#include "gui/fontmanager.h"
#include "gui/legacysettings/legacytext.h"
#include "gui/legacysettings/tolvanetransferslist.h"
#include "gui/tolvanescrollbar.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QStyleOption>

TransfersTab::TransfersTab(QWidget* parent) : TolvaneHTabMenuContainer(parent)
{
    resize(400, 180);
    setWindowTitle(QStringLiteral("TransfersTab"));
    message_label = new QLabel(this);
    message_label->setObjectName(QStringLiteral("lTransfersTabText"));
    message_label->setGeometry(0, 37, 400, 25);
    message_label->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    message_label->setFont(fontmanager::get_instance()->getTiny1Font());
    message_label->setText(legacytext::text("TV_GUI_NO_PENDING_TRANSFER"));

    transfers_list = new TolvaneTransfersList(this);
    transfers_list->setGeometry(0, 0, 400, 180);

    scroll_bar = new TolvaneScrollBar(false, this);
    scroll_bar->setFocusPolicy(Qt::NoFocus);
    scroll_bar->setOrientation(Qt::Vertical);
    // The list takes ownership of the bar. With the policy off it is not shown but still holds the
    // range and position.
    transfers_list->setVerticalScrollBar(scroll_bar);
    transfers_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    transfers_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    transfers_list->setAutoScroll(true);
    // Scrolling by pixel makes the single step of 12 below mean 12 pixels rather than 12 rows.
    transfers_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    transfers_list->verticalScrollBar()->setSingleStep(12);

    hover_bar = new TolvaneScrollBarHover(scroll_bar, transfers_list, this);
    // Six pixels wide, ending at the page's right edge: 394 + 6 = 400.
    hover_bar->setGeometry(394, 0, 6, 180);
}

// The hover bar's handlers are its own: the events reach them through Qt.
void TransfersTab::propagate_wheel_event(QWheelEvent* event)
{
    // sendEvent delivers at once and leaves the event with the caller, which suits one that Qt
    // still owns.
    QCoreApplication::sendEvent(hover_bar, event);
}

void TransfersTab::propagate_key_press_event(QKeyEvent* event)
{
    QCoreApplication::sendEvent(hover_bar, event);
}

void TransfersTab::propagate_key_release_event(QKeyEvent* event)
{
    QCoreApplication::sendEvent(hover_bar, event);
}

void TransfersTab::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
