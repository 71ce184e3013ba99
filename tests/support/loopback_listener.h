#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ruvedtest {

// A TCP listener on 127.0.0.1 (a free port) that serves one connection at a
// time on its own thread. The handler gets the connected socket and returns
// what the test should record for that connection; the listener closes the
// socket afterwards unless the handler kept it with hold().
class LoopbackListener
{
public:
    using handler = std::function<std::string(int client)>;

    // The default handler records every byte until the peer closes.
    explicit LoopbackListener(handler serve = {});
    // Binds the given port instead of a free one (false from listening()
    // when it is taken).
    LoopbackListener(unsigned short port, handler serve);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    bool listening() const { return fd_ >= 0; }
    unsigned short port() const { return port_; }
    // What each finished connection recorded, in the order they came.
    std::vector<std::string> received() const;
    // Waits until at least `count` connections have finished (the timeout
    // times the run's time factor).
    bool wait_for(std::size_t count, std::chrono::milliseconds timeout) const;
    // Keeps the client socket open until the listener is destroyed.
    void hold(int client);

    // Handlers.
    // Records until the peer closes (or `idle` passes without a byte).
    static std::string record_until_close(int client, std::chrono::milliseconds idle);
    // Records what arrives until `quiet` passes without a byte, then sends `reply`.
    static handler record_then_reply(std::string reply, std::chrono::milliseconds quiet);
    // Sends `reply` at once and records nothing.
    static handler reply_only(std::string reply);

private:
    void run();

    int fd_ = -1;
    unsigned short port_ = 0;
    handler serve_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> received_;
    std::vector<int> held_;
    std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens (bound once, then released).
unsigned short unused_loopback_port();

} // namespace ruvedtest
