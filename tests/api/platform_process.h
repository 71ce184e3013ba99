#pragma once

// The local platform program run by a test, on a free port with a data folder.
#include "api/apifunctions.h"

#include <QProcess>
#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace apitest {

// One JSON request to the program as the client sends it.
inline std::unique_ptr<http_response> send_json(apifunctions& api, const std::string& path,
                                                http_client::method_type method, const std::string& body = "")
{
    return std::unique_ptr<http_response>(
        api.get_api_client().request(path, method, nullptr, body, nullptr, basic_http_client::JSON));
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
