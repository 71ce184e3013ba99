/*
 * Carries a request for a message box from any thread to the application's thread: show() only
 * emits a signal, and displayDialog() does the widget work there. While the box is open, another
 * show() just brings it back to the front.
 */
#include "gui/shell/messagecontroller.h"

#include <QCoreApplication>

MessageController::MessageController(MessageDialog::Icon icon_, const MessageDialog::Buttons& buttons_,
                                     const QString& text_, const QString& details_)
    : QObject(nullptr), icon(icon_), buttons(buttons_), text(text_), details(details_)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        moveToThread(app->thread());
    // Queued from another thread, at once on the GUI thread.
    connect(this, &MessageController::display, this, &MessageController::displayDialog);
}

MessageController::~MessageController()
{
    // Deferred deletion, because the controller may be destroyed on another thread than the box's.
    if (dialog)
        dialog->deleteLater();
}

void MessageController::show()
{
    emit display();
}

void MessageController::displayDialog()
{
    if (!dialog) {
        dialog = new MessageDialog(icon, buttons, text, nullptr);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setDetails(details);
        connect(dialog, &QDialog::finished, this, &MessageController::finished);
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}
