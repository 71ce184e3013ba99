#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

// Turns SIGTERM, SIGINT and SIGHUP into a quit of the application, so that
// the exit clean-up runs: the signal handler only writes one byte to a pipe
// that the event loop watches.
class quitonsignal : public QObject
{
    Q_OBJECT

public:
    quitonsignal();
    ~quitonsignal() override;
    quitonsignal(const quitonsignal&) = delete;
    quitonsignal& operator=(const quitonsignal&) = delete;

private:
    int fds_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};
