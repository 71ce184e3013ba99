#pragma once

#include <QString>
#include <functional>
#include <memory>

// The sign-in's dialogs, shown by the GUI shell. Answers are 1 (Continue)
// or 0 (Cancel, or the dialog closed), delivered on the main thread.
class oauthdialogs
{
public:
    using answer_handler = std::function<void(int)>;
    virtual ~oauthdialogs() = default;

    // Alert with Continue and Cancel; returns at once.
    virtual void open_explanation(const QString& text, answer_handler answer) = 0;
    // Alert with Cancel only while the code is awaited; returns at once.
    virtual void open_waiting(const QString& text, answer_handler answer) = 0;
    // The tokens arrived: the open dialogs are hidden.
    virtual void hide_open() = 0;
    // The sign-in object goes away: open dialogs close and answer nothing.
    virtual void close_open() = 0;
    // Modal alert with Continue only; returns when it is closed.
    virtual void show_account_refused(const QString& text) = 0;

    // The process's dialogs (none until the GUI installs them: sign-ins then
    // run without dialogs).
    static std::shared_ptr<oauthdialogs> instance();
    static void set_instance(std::shared_ptr<oauthdialogs> dialogs);
};
