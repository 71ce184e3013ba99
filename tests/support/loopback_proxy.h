#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ruvedtest {

// Listening socket on 127.0.0.1 with an ephemeral port, serving each
// connection on its own thread; stop() closes everything and joins.
class ProxyListener
{
public:
    ProxyListener();
    virtual ~ProxyListener();
    ProxyListener(const ProxyListener&) = delete;
    ProxyListener& operator=(const ProxyListener&) = delete;

    unsigned short port() const { return port_; }
    void stop();

protected:
    // Called once the derived object is complete.
    void start();
    virtual void handle(int fd) = 0;
    // Opens a TCP connection to 127.0.0.1:port (or a host name); -1 on failure.
    static int connect_to(const std::string& host, unsigned short port);
    void track(int fd);
    void untrack(int fd);

private:
    int listen_fd_ = -1;
    unsigned short port_ = 0;
    std::mutex mutex_;
    bool stopping_ = false;
    std::vector<int> open_fds_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
    void accept_loop();
};

// A small HTTP proxy: CONNECT tunnels and absolute-form requests to plain
// HTTP servers. It records the request line and headers of each proxy
// request, and can require Basic proxy credentials.
class LoopbackHttpProxy : public ProxyListener
{
public:
    LoopbackHttpProxy();
    ~LoopbackHttpProxy() override;

    void require_credentials(const std::string& user, const std::string& password);
    std::vector<std::string> request_lines() const;
    std::vector<std::string> proxy_authorizations() const;

private:
    void handle(int fd) override;
    void record(const std::string& variant);
    mutable std::mutex log_mutex_;
    std::vector<std::string> lines_;
    std::vector<std::string> auths_;
    std::string expected_auth_;
};

// A SOCKS server that refuses every connection after reading the client's
// request, recording which protocol variant asked: "socks5-ip", "socks5-name",
// "socks4" or "socks4a".
class RecordingSocksServer : public ProxyListener
{
public:
    RecordingSocksServer();
    ~RecordingSocksServer() override;
    std::vector<std::string> variants() const;

private:
    void handle(int fd) override;
    void record(const std::string& variant);
    mutable std::mutex log_mutex_;
    std::vector<std::string> variants_;
};

} // namespace ruvedtest
