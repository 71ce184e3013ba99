#pragma once

#include "MiscClasses/serviceslot.h"
#include "gui/shell/tolvanemainwindow.h"

#include <QObject>
#include <functional>
#include <memory>

// How the start-up opens the user interface: the first-run setup when it is
// needed, else the running application (controller, focus listener, updater).
class TolvaneSettingsWindow;

class InitWindows : public QObject
{
    Q_OBJECT
public:
    // setup_unavailable: what happens when the setup is needed and cannot be shown.
    InitWindows(TolvaneMainWindow::hooks hooks, std::function<void()> setup_unavailable);
    ~InitWindows() override;

    void start_windows(bool setup);
    void start_main_application();
    TolvaneMainWindow* controller() const { return controller_.get(); }

    // What joins the running application once its controller and updater
    // run (the tray icon); installed by the start-up.
    using presence = std::function<void(TolvaneMainWindow& controller)>;
    // The start-up installs the tray icon's; empty: no presence.
    static serviceslot<const presence>& presence_slot();

public slots:
    void wizardFinished();

private:
    TolvaneMainWindow::hooks hooks_;
    std::function<void()> setup_unavailable_;
    std::unique_ptr<TolvaneMainWindow> controller_;
    // Built hidden at start and placed once next to the system bar.
    std::unique_ptr<TolvaneSettingsWindow> settings_window_;
};
