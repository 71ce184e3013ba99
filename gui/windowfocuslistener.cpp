/*
 * Turns the application's focus changes into focusLost() when none of its windows is active any
 * more, and remembers when that last happened.
 */
#include "gui/windowfocuslistener.h"

#include <QApplication>
#include <QWidget>

windowfocuslistener* windowfocuslistener::me = nullptr;

namespace {
constexpr qint64 recent_loss_ms = 500;
}

windowfocuslistener* windowfocuslistener::get_instance()
{
    if (me == nullptr)
        me = new windowfocuslistener();
    return me;
}

void windowfocuslistener::dispose()
{
    delete me;
    // Reset so that get_instance() makes a new listener, which has to be started again.
    me = nullptr;
}

windowfocuslistener::~windowfocuslistener()
{
    stop_listening();
}

void windowfocuslistener::start_listening()
{
    connect(qApp, &QApplication::focusChanged, this, &windowfocuslistener::onFocusChanged,
            Qt::UniqueConnection);
    listening_ = true;
}

void windowfocuslistener::stop_listening()
{
    disconnect(qApp, &QApplication::focusChanged, this, &windowfocuslistener::onFocusChanged);
    listening_ = false;
}

void windowfocuslistener::onFocusChanged(QWidget*, QWidget*)
{
    // An active window means the focus only moved within the program.
    if (QApplication::activeWindow() != nullptr)
        return;
    emit focusLost();
    last_focus_loss_ = QDateTime::currentDateTime();
}

bool windowfocuslistener::focus_lost_received() const
{
    if (!last_focus_loss_.isValid())
        return false;
    // A loss 500 ms ago still counts, one 501 ms ago does not.
    return last_focus_loss_.msecsTo(QDateTime::currentDateTime()) <= recent_loss_ms;
}
