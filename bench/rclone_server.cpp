/*
 * Finds a free loopback port and starts rclone as a child process, reporting success only once a
 * TCP connection is accepted, so the caller can send requests straight away.
 */
#include "bench/rclone_server.h"

#include "bench/client_process.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <cstdio>

namespace clientbench {

QString free_loopback_address()
{
    QTcpServer probe;
    // Port 0 lets the system choose; the probe releases the port when it goes out of scope, so the
    // server can bind it.
    probe.listen(QHostAddress::LocalHost, 0);
    return QString("127.0.0.1:%1").arg(probe.serverPort());
}

bool start_rclone_server(QProcess& server, const QStringList& arguments, const QString& address)
{
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start("rclone", QStringList{"serve"} << arguments);
    if (!server.waitForStarted(30000)) {
        std::fprintf(stderr, "rclone did not start (scripts/setup.sh --bench installs it)\n");
        return false;
    }
    const QStringList parts = address.split(':');
    const bool serving = wait_until(
        [&] {
            QTcpSocket probe;
            probe.connectToHost(parts[0], parts[1].toUShort());
            // An rclone that exits also ends the wait, which saves the full 30 seconds; the check
            // below then reports it as a failure.
            return probe.waitForConnected(100) || server.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(30));
    if (!serving || server.state() == QProcess::NotRunning) {
        std::fprintf(stderr, "rclone serve did not serve: %s\n", server.readAll().toStdString().c_str());
        return false;
    }
    return true;
}

} // namespace clientbench
