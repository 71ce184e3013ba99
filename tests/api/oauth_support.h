#pragma once

// The browser's second process: the real program started with a callback URL.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTcpServer>

namespace apitest {

// A free loopback port for one test's listener (the programs of several test
// runs share the machine, so the fixed port is not used).
inline unsigned short free_port()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Starts the program as the desktop does, with the URL as its only argument,
// and waits (bounded) for it to end; its exit code, or -1.
inline int run_second_process(const QString& url, unsigned short port)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BRINDLECOVE_OAUTH_PORT", QString::number(port));
    process.setProcessEnvironment(env);
    process.start(RUVED_APP_PATH, {url});
    if (!process.waitForFinished(60000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace apitest
