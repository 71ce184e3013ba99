#pragma once

#include "MiscClasses/serviceslot.h"
#include "MiscClasses/syncjob.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the start-up shows or asks of the GUI shell (gui_shell); a headless
// one that writes each request to the log stands in for tests.
class startupshell
{
public:
    virtual ~startupshell() = default;
    // Opens the first-run setup flow (setup) or starts the main application.
    virtual void start_windows(bool setup) = 0;
    virtual void initialisation_done() = 0;
    virtual void helper_installation_needed(bool needed) = 0;
    virtual void deleted_files_after_init(const std::string& report) = 0;
    // Asks whether to install a verified update now ("TV_UPDATE_AVAILABLE",
    // "TV_UPDATE_PROMPT_INSTALL", buttons "TV_UPDATE_BUTTON_INSTALL" and
    // "TV_UPDATE_BUTTON_CANCEL"); called on the checking thread, which it
    // blocks until the answer. Without a window to ask in, the update is
    // installed (it passed its checks) and the log says so.
    virtual bool ask_install_update();
    // Tells the user that the program closes for an update.
    virtual void update_in_progress(const std::string& title, const std::string& text);
    // Ends what the shell runs (at quit, before the start-up's threads stop).
    virtual void stop() {}
};

// The seam's implementation, installed at start-up.
serviceslot<startupshell>& startupshell_slot();

// The local command server and the app-group server, started by the
// initialisation and stopped at exit.
class localservers
{
public:
    virtual ~localservers() = default;
    virtual void start(const std::vector<syncjob>& tasks) = 0;
    virtual void stop() = 0;
};

// The seam's implementation, installed at start-up.
serviceslot<localservers>& localservers_slot();

class GuiUpdater;

// A logging stand-in: the setup flow cannot be shown, so the program logs it
// and quits; otherwise `start_main` brings the engine up at once. Without a
// window to read them, a GUI updater nobody listens to still drains the
// message bus and the ended transfers, so neither grows with the work done;
// a request to close the program reaches `quit`.
class headless_shell : public startupshell
{
public:
    headless_shell(std::function<void()> start_main, std::function<void()> quit);
    ~headless_shell() override;
    void start_windows(bool setup) override;
    void initialisation_done() override;
    void helper_installation_needed(bool needed) override;
    void deleted_files_after_init(const std::string& report) override;
    // Ends the drain.
    void stop() override;

private:
    std::function<void()> start_main_;
    std::function<void()> quit_;
    std::unique_ptr<GuiUpdater> drain_;
};
