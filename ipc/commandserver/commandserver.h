#pragma once

#include "MiscClasses/syncjob.h"

#include <QtGlobal>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

class QThread;
class TcpServer;
class commandserverwindows;

// Owns the command server and its thread "TcpServerThread", whose event
// loop runs every request. Stopping closes the port, removes the port file
// it wrote and ends the thread.
class commandserver
{
public:
    static const int default_read_limit_ms;
    // The longest turn the kernel gives the server's thread at once.
    static const std::chrono::microseconds turn;

    // `read_limit_ms`: how long a connection may take to send its request line.
    commandserver(std::shared_ptr<commandserverwindows> windows, std::string client_version,
                  int read_limit_ms = default_read_limit_ms);
    ~commandserver();
    commandserver(const commandserver&) = delete;
    commandserver& operator=(const commandserver&) = delete;

    void start(const std::vector<syncjob>& tasks);
    void stop();
    // Blocks until the server listens or gave up (at most `limit_ms`); the port or 0.
    quint16 wait_for_port(int limit_ms) const;

private:
    std::unique_ptr<QThread> thread_;
    std::unique_ptr<TcpServer> server_;
};
