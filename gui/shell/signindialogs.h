#pragma once

#include "api/oauthdialogs.h"

#include <QPointer>
#include <vector>

class MessageDialog;

// The browser sign-in's dialogs as message dialogs of the GUI thread.
class signin_dialogs : public oauthdialogs
{
public:
    void open_explanation(const QString& text, answer_handler answer) override;
    void open_waiting(const QString& text, answer_handler answer) override;
    void hide_open() override;
    void close_open() override;
    void show_account_refused(const QString& text) override;

    // The dialogs opened and not closed yet (tests, pictures).
    std::vector<MessageDialog*> open_dialogs() const;

private:
    void open(const QString& text, bool with_continue, answer_handler answer);

    std::vector<QPointer<MessageDialog>> open_;
};
