#pragma once

// The local platform program run by a test, on a free port with a data folder.
#include "api/apifunctions.h"

#include <QProcess>
#include <QString>

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace apitest {

// One JSON request to the program as the client sends it.
inline std::unique_ptr<http_response> send_json(apifunctions& api, const std::string& path,
                                                http_client::method_type method, const std::string& body = "")
{
    return std::unique_ptr<http_response>(
        api.get_api_client().request(path, method, nullptr, body, nullptr, basic_http_client::JSON));
}

// Sends `request` to 127.0.0.1:`port` on a fresh connection and returns what
// comes back until the server closes. Only system calls: it also serves a
// forked child that runs as another user.
inline std::string raw_exchange(unsigned short port, const std::string& request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::string();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::recv(fd, buffer, sizeof(buffer), 0)) > 0)
            answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return answer;
}

// The program on a free port with a data folder; stopped like Ctrl-C does.
class PlatformProcess
{
public:
    explicit PlatformProcess(const std::string& data)
    {
        process_.start(RUVED_LOCALPLATFORM_PATH, {"--port", "0", "--data", QString::fromStdString(data)});
        if (!process_.waitForStarted(10000))
            return;
        // Two lines: the address, then the account.
        while (lines_.size() < 2 && process_.waitForReadyRead(10000))
            while (process_.canReadLine())
                lines_.push_back(process_.readLine().toStdString());
        const std::string prefix = "localplatform: http://127.0.0.1:";
        if (!lines_.empty() && lines_[0].rfind(prefix, 0) == 0)
            port_ = static_cast<unsigned int>(std::stoul(lines_[0].substr(prefix.size())));
    }
    ~PlatformProcess() { stop(); }

    int stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return process_.exitCode();
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(10000);
            return -1;
        }
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    // Killed at once, as by "kill -9": nothing of the program runs after it.
    void kill()
    {
        process_.kill();
        process_.waitForFinished(10000);
    }
    unsigned int port() const { return port_; }
    std::string account_line() const { return lines_.size() > 1 ? lines_[1] : std::string(); }

private:
    QProcess process_;
    std::vector<std::string> lines_;
    unsigned int port_ = 0;
};

} // namespace apitest
