#pragma once

// The benchmarks' peer: rclone serving a folder on a free loopback port.
#include <QProcess>
#include <QString>
#include <QStringList>

namespace clientbench {

// "127.0.0.1:<port>" with a port free at the time of asking.
QString free_loopback_address();

// Starts "rclone serve <arguments>" (which end with "--addr <address>") and
// waits until it accepts connections; false, with the reason on stderr, when
// it does not.
bool start_rclone_server(QProcess& server, const QStringList& arguments, const QString& address);

} // namespace clientbench
