/*
 * Connects the start-up to the windowed interface: it builds the window set once and then passes
 * start-up news to that set's controller. The news is queued to the controller's thread, so the
 * caller does not wait for it, while stop() calls the controller directly. While no controller
 * exists, these relays do nothing, apart from one that writes a log line instead. Update questions
 * and notices take another path, through the application object, and do not need the windows to
 * have been started.
 */
#include "app/startup/guishell.h"

#include "MiscClasses/logger.h"
#include "MiscClasses/presentationprobe.h"
#include "app/startup/legacylinkwindows.h"
#include "gui/macnotification.h"
#include "gui/notification.h"
#include "gui/shell/displaymode.h"
#include "gui/shell/initwindows.h"
#include "gui/shell/messageaggregator.h"
#include "gui/shell/signindialogs.h"
#include "gui/shell/updatequestion.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

gui_shell::gui_shell(std::function<void()> start_main, std::function<void()> quit)
    : start_main_(std::move(start_main)), quit_(std::move(quit))
{
}

// Defaulted here and not in the header, because destroying the unique_ptr needs the complete
// InitWindows type, which the header only forward-declares.
gui_shell::~gui_shell() = default;

void gui_shell::start_windows(bool setup)
{
    if (presentationprobe::answered(presentationprobe::route::shown))
        return;
    // A repeated call ends here, so the hooks and the aboutToQuit connection are set up once.
    if (windows_)
        return;
    // Made here, on the GUI thread, before any thread can add to them.
    Notification::getInstance();
    MessageAggregator::getInstance();
    TolvaneMainWindow::hooks hooks;
    hooks.start_initialisation = start_main_;
    hooks.password_dialog = &TolvaneMainWindow::run_password_dialog;
    hooks.windows_shown = displaymode::windows_shown();
    legacylinkwindows::fill(hooks);
    // The browser sign-in explains itself only where a window can be seen.
    if (hooks.windows_shown)
        oauthdialogs::set_instance(std::make_shared<signin_dialogs>());
    // The hooks are moved away here, so each of them, including those from
    // legacylinkwindows::fill, has to be set before this line.
    windows_ = std::make_unique<InitWindows>(std::move(hooks), quit_);
    // The updater ends with the event loop, before the start-up's threads.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, windows_.get(), [this] { stop(); });
    windows_->start_windows(setup);
}

void gui_shell::initialisation_done()
{
    TolvaneMainWindow* controller = windows_ ? windows_->controller() : nullptr;
    if (controller == nullptr) {
        logger::log("[APP] Initialisation terminee");
        return;
    }
    QMetaObject::invokeMethod(controller, &TolvaneMainWindow::getInitialisationDone, Qt::QueuedConnection);
}

void gui_shell::helper_installation_needed(bool needed)
{
    TolvaneMainWindow* controller = windows_ ? windows_->controller() : nullptr;
    if (controller != nullptr)
        QMetaObject::invokeMethod(
            controller, [controller, needed] { controller->helperInstallationNeeded(needed); },
            Qt::QueuedConnection);
}

void gui_shell::deleted_files_after_init(const std::string& report)
{
    logger::log("[APP] Elements locaux supprimes par la premiere synchronisation : " + report);
}

void gui_shell::stop()
{
    if (windows_ && windows_->controller())
        windows_->controller()->stop();
}

bool gui_shell::ask_install_update()
{
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object or a visible window, the base class gives the answer.
    if (app == nullptr || !displaymode::windows_shown())
        return startupshell::ask_install_update();
    if (presentationprobe::answered(presentationprobe::route::shown))
        return false;
    if (QThread::currentThread() == app->thread())
        return updatequestion::ask();
    // The checking thread waits while the GUI thread asks.
    bool install = false;
    // The lambda writes to a local variable by reference, which holds because the blocking call
    // returns only after the lambda has run. Made from the GUI thread itself, this call would
    // deadlock, hence the thread test above.
    QMetaObject::invokeMethod(
        app, [&install] { install = updatequestion::ask(); }, Qt::BlockingQueuedConnection);
    return install;
}

void gui_shell::update_in_progress(const std::string& title, const std::string& text)
{
    if (presentationprobe::answered(presentationprobe::route::shown))
        return;
    startupshell::update_in_progress(title, text);
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return;
    // Not waited for: the quit for the update is queued after it.
    QMetaObject::invokeMethod(
        app,
        [title = QString::fromStdString(title), text = QString::fromStdString(text)] {
            MacNotification::showNotification(title, text);
        },
        Qt::QueuedConnection);
}
