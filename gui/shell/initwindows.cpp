/*
 * Opens either the first-run setup or the running application. start_windows takes the setup path
 * when it is asked to and a setup window can be shown; the end of that setup leads through
 * wizardFinished into start_main_application. Without such a window, the setup_unavailable
 * callback is run instead. start_main_application builds the controller and the settings window,
 * then starts the focus listener and the refresh, and hands the controller to the installed
 * presence last.
 */
#include "gui/shell/initwindows.h"

#include "MiscClasses/logger.h"
#include "api/apimanager.h"
#include "gui/legacysettings/tolvanesettingswindow.h"
#include "gui/shell/setupwindow.h"
#include "gui/windowfocuslistener.h"

#include <QCoreApplication>

serviceslot<const InitWindows::presence>& InitWindows::presence_slot()
{
    static serviceslot<const presence> slot;
    return slot;
}

InitWindows::InitWindows(TolvaneMainWindow::hooks hooks, std::function<void()> setup_unavailable)
    : QObject(nullptr), hooks_(std::move(hooks)), setup_unavailable_(std::move(setup_unavailable))
{
}

InitWindows::~InitWindows() = default;

void InitWindows::start_windows(bool setup)
{
    if (!setup) {
        start_main_application();
        return;
    }
    const std::shared_ptr<setupwindow> setup_window = setupwindow_slot().get();
    if (setup_window && hooks_.windows_shown) {
        setup_window->open([this] { wizardFinished(); });
        return;
    }
    // Nobody would see the setup's window.
    logger::warning_log("[APP] Configuration initiale necessaire : aucune interface graphique pour "
                        "l'afficher, fin du programme");
    if (setup_unavailable_)
        setup_unavailable_();
}

void InitWindows::wizardFinished()
{
    logger::log("[GUI] Le wizard a fini son execution correctement");
    start_main_application();
}

void InitWindows::start_main_application()
{
    // A second call does nothing, so the windows, the quit connection and the refresh are set up
    // once.
    if (controller_)
        return;
    logger::log(apimanager::get_instance()->get_connection_state() == brinx::connectionstate::never_connected
                    ? "[GUI] Jamais connecte"
                    : "[GUI] Deja connecte au moins une fois");
    logger::log("[GUI] Preparation des fenetres...");
    controller_ = std::make_unique<TolvaneMainWindow>(hooks_);
    settings_window_ = std::make_unique<TolvaneSettingsWindow>(nullptr);
    // The settings window gets a raw pointer to the controller. It is declared after the
    // controller, so it is destroyed before it.
    settings_window_->set_main_window(controller_.get());
    // Widgets must go while the application still exists: this object may
    // outlive it (the start-up keeps the shell until the program's end).
    if (QCoreApplication* const app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, this, [this] { settings_window_.reset(); });
    logger::log("[GUI] MainWindow...");
    logger::log("[GUI] Debut de l'ecoute...");
    windowfocuslistener::get_instance()->start_listening();
    logger::log("[GUI] Lancement du rafraichissement");
    controller_->start_gui_refresh();
    // The local shared pointer keeps the function alive during the call, even if the slot is given
    // another one meanwhile.
    if (const std::shared_ptr<const presence> attach = presence_slot().get())
        (*attach)(*controller_);
}
