/*
 * Shows the sign-in's message boxes and turns their results into answers. The explanation and the
 * waiting box both go through open(), which returns at once and keeps a guarded pointer to the
 * box, so later calls can skip boxes that are gone. show_account_refused() differs: it blocks
 * until the user closes it and never enters that list.
 */
#include "gui/shell/signindialogs.h"

#include "gui/shell/messagedialog.h"

#include <QApplication>

void signin_dialogs::open(const QString& text, bool with_continue, answer_handler answer)
{
    const MessageDialog::Buttons buttons =
        with_continue ? MessageDialog::Buttons(MessageDialog::Continue | MessageDialog::Cancel)
                      : MessageDialog::Buttons(MessageDialog::Cancel);
    auto* dialog = new MessageDialog(MessageDialog::Warning, buttons, text, QApplication::activeWindow());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, dialog, [answer = std::move(answer)](int result) {
        // Cancel and Escape both arrive as a rejected result and answer 0.
        if (answer)
            answer(result == QDialog::Accepted ? 1 : 0);
    });
    // Boxes deleted since the last call left null pointers; they are dropped here so the list does
    // not grow.
    open_.erase(
        std::remove_if(open_.begin(), open_.end(), [](const QPointer<MessageDialog>& d) { return !d; }),
        open_.end());
    open_.emplace_back(dialog);
    dialog->open();
}

void signin_dialogs::open_explanation(const QString& text, answer_handler answer)
{
    open(text, true, std::move(answer));
}

void signin_dialogs::open_waiting(const QString& text, answer_handler answer)
{
    open(text, false, std::move(answer));
}

void signin_dialogs::hide_open()
{
    // Hidden boxes stay in the list, so close_open() can still end them.
    for (const QPointer<MessageDialog>& dialog : open_)
        if (dialog)
            dialog->hide();
}

void signin_dialogs::close_open()
{
    for (const QPointer<MessageDialog>& dialog : open_) {
        if (!dialog)
            continue;
        // Closed by the sign-in's end: no answer goes back.
        QObject::disconnect(dialog, &QDialog::finished, nullptr, nullptr);
        // Closing a visible dialog rejects it and emits finished, so the disconnect has to come
        // first.
        dialog->close();
    }
    open_.clear();
}

void signin_dialogs::show_account_refused(const QString& text)
{
    MessageDialog dialog(MessageDialog::Warning, MessageDialog::Continue, text, nullptr);
    dialog.activateWindow();
    dialog.raise();
    dialog.exec();
}

std::vector<MessageDialog*> signin_dialogs::open_dialogs() const
{
    std::vector<MessageDialog*> dialogs;
    for (const QPointer<MessageDialog>& dialog : open_)
        if (dialog)
            dialogs.push_back(dialog.data());
    return dialogs;
}
