#pragma once

#include "tests/support/private_keyring.h"
#include "tests/support/temp_env.h"

#include <QProcess>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace wholeprogram {

// Polls a condition until it holds or the (scaled) limit passes.
bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit);

// An X server of the test's own (Xvfb), DISPLAY pointing at it while the
// object lives.
class virtual_display
{
public:
    virtual_display();
    ~virtual_display();
    virtual_display(const virtual_display&) = delete;
    virtual_display& operator=(const virtual_display&) = delete;

    bool started() const { return display_ != nullptr; }

private:
    pid_t pid_ = -1;
    std::unique_ptr<ruvedtest::ScopedEnv> display_;
};

// A window of the display, as xdotool sees it.
struct x_window
{
    std::string id;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The program's windows the user can see now.
std::vector<x_window> visible_windows();
// Clicks at a point of the screen, as a user's pointer does.
void click_at(int x, int y);
// Types a key into a window (e.g. "Return").
void press_key(const x_window& window, const std::string& key);

// The desktop's side of the session bus (tests/wholeprogram/desktop_host.cpp).
class desktop_host
{
public:
    desktop_host();
    ~desktop_host();

    bool ready();
    // The lines printed so far.
    std::vector<std::string> lines();
    // The first line starting with prefix, waiting for it up to limit; empty if none came.
    std::string wait_for(const std::string& prefix, std::chrono::seconds limit);
    // Sends a command; its "ok"/"error" line.
    std::string command(const std::string& line);

private:
    QProcess process_;
    std::string output_;
};

// The user's session: a home, a keyring and a bus of its own, a virtual
// display, the desktop host, then scripts/run.sh starting the local
// platform and the client, which is signed in as a user does.
class desktop_session
{
public:
    desktop_session();
    ~desktop_session();

    // Starts run.sh (with these options of its own besides the programs,
    // the port and the folder) and answers the sign-in's alert; false (with
    // why) when the client did not come up.
    bool start(std::string& why, const std::vector<std::string>& options = {});
    // Ctrl-C: run.sh stops the client, then the platform; their data stays.
    void stop();
    // run.sh again on the same port with the same options: the client
    // signed in already; false (with why) when it did not get in sync.
    bool restart(std::string& why);
    std::string folder() const { return folder_; }
    std::string home() const { return home_; }
    std::string client_log() const;
    // What run.sh printed so far.
    std::string printed() const;
    // The account's folder tree on the platform, as its API lists it (JSON).
    std::string platform_tree() const;
    // The platform's answer to a GET of that route ("/api/..."), signed in
    // as the account; empty when run.sh has not told the platform yet.
    std::string platform_get(const std::string& route) const;
    // The id of the account's root (the private space), as run.sh tells it.
    std::string root_id() const;
    // The client's command server's reply to one request line.
    std::string ask_command_server(const std::string& line) const;
    desktop_host& desktop() { return *desktop_; }

private:
    bool run_script(std::string& why);
    // Waits for run.sh's "in sync".
    bool in_sync(std::string& why);

    ruvedtest::PrivateKeyring keyring_;
    virtual_display display_;
    std::unique_ptr<desktop_host> desktop_;
    std::unique_ptr<ruvedtest::ScopedEnv> oauth_port_;
    // The tests' own offscreen platform is not the client's: it takes the display.
    ruvedtest::ScopedEnv qt_platform_{"QT_QPA_PLATFORM", std::nullopt};
    // Only the virtual display: a desktop's own Wayland session is not the test's.
    ruvedtest::ScopedEnv wayland_{"WAYLAND_DISPLAY", std::nullopt};
    // The keyring's home (set by it).
    std::string home_;
    std::string folder_;
    int port_ = 0;
    std::vector<std::string> options_;
    QProcess script_;
};

} // namespace wholeprogram
