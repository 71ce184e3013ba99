#include "api/oauthhandoff.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>
#include <cstdlib>
#include <memory>
#include <sys/socket.h>

namespace oauth_handoff {

unsigned short port()
{
    const char* text = std::getenv("BRINDLECOVE_OAUTH_PORT");
    if (text == nullptr)
        return default_port;
    bool ok = false;
    const unsigned int value = QString::fromLatin1(text).toUInt(&ok);
    return ok && value > 0 && value < 65536 ? static_cast<unsigned short>(value) : default_port;
}

bool is_callback_argument(const std::string& argument)
{
    return argument.rfind("bc-drive://oauth", 0) == 0;
}

QByteArray payload(const QString& url)
{
    const QUrlQuery query(QUrl(url, QUrl::TolerantMode));
    QByteArray bytes = query.queryItemValue("code", QUrl::FullyDecoded).toUtf8();
    // The zero byte ends the code on the wire: one inside would split it.
    if (bytes.contains('\0'))
        return QByteArray();
    bytes.append('\0');
    bytes.append(query.queryItemValue("state", QUrl::FullyDecoded).toUtf8());
    return bytes;
}

bool send(const QString& url, unsigned short to_port, int timeout_ms)
{
    const QByteArray bytes = payload(url);
    if (bytes.isEmpty())
        return false;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), to_port);
    if (!socket.waitForConnected(timeout_ms))
        return false;
    if (socket.write(bytes) != bytes.size())
        return false;
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(timeout_ms))
            return false;
    // End of our side only: the listener reads to the end, checks our
    // socket's owner and closes; then we close.
    ::shutdown(static_cast<int>(socket.socketDescriptor()), SHUT_WR);
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(timeout_ms);
    socket.abort();
    return true;
}

bool parseArguments(int argc, char** argv, bool& /*flag*/)
{
    for (int i = 0; i < argc; ++i) {
        if (argv[i] == nullptr || !is_callback_argument(argv[i]))
            continue;
        // The socket needs an application object; none exists this early.
        std::unique_ptr<QCoreApplication> app;
        if (QCoreApplication::instance() == nullptr)
            app = std::make_unique<QCoreApplication>(argc, argv);
        send(QString::fromUtf8(argv[i]), port());
        return true;
    }
    return false;
}

} // namespace oauth_handoff
