#pragma once

#include "app/startup/startupshell.h"
#include "ipc/commandserver/commandserverwindows.h"

#include <memory>
#include <mutex>

class commandserver;

// The local servers of this system: the loopback command server.
class commandservers : public localservers
{
public:
    explicit commandservers(std::shared_ptr<commandserverwindows> windows);
    ~commandservers() override;
    void start(const std::vector<syncjob>& tasks) override;
    void stop() override;
    const std::shared_ptr<commandserverwindows>& windows() const { return windows_; }

private:
    const std::shared_ptr<commandserverwindows> windows_;
    std::mutex mutex_;
    std::unique_ptr<commandserver> server_;
};

// Without a window system the link windows and move notices cannot open:
// each request is logged, and a move that asks is not carried out.
class headless_command_windows : public commandserverwindows
{
public:
    void open_share_link(const std::vector<std::string>& paths) override;
    void open_upload_link(const std::string& folder) override;
    void show_notice(const QString& text, const QString& detail, bool ask,
                     std::function<void(int)> done) override;
};
