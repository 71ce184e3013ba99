#pragma once

#include "app/startup/startupshell.h"

#include <functional>
#include <memory>

class InitWindows;

// The start-up's shell with windows: the legacy controller, the GUI updater
// thread and the dialogs. Without a display it runs the same on Qt's
// offscreen platform and answers what would need a window at once.
class gui_shell : public startupshell
{
public:
    gui_shell(std::function<void()> start_main, std::function<void()> quit);
    ~gui_shell() override;

    void start_windows(bool setup) override;
    void initialisation_done() override;
    void helper_installation_needed(bool needed) override;
    void deleted_files_after_init(const std::string& report) override;
    void stop() override;
    bool ask_install_update() override;
    // A user notification, queued to the GUI thread, besides the log line.
    void update_in_progress(const std::string& title, const std::string& text) override;

    InitWindows* windows() const { return windows_.get(); }

private:
    std::function<void()> start_main_;
    std::function<void()> quit_;
    std::unique_ptr<InitWindows> windows_;
};
