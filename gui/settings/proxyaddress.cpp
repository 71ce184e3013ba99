/*
 * Turns the server field of the proxy page into host and port and back, and decides when the page
 * may be saved. parse reports no error: a port it cannot read becomes 0, which valid_port refuses,
 * so half-typed text blocks saving in manual mode.
 */
#include "gui/settings/proxyaddress.h"

#include <QStringList>

namespace proxyaddress {

address parse(const QString& text)
{
    address result;
    if (text.startsWith(QLatin1Char('['))) {
        const int close = text.indexOf(QLatin1Char(']'));
        if (close > 0) {
            // For "[::1]:8080" close is 4, so the host is the 3 characters from position 1, "::1",
            // and rest is ":8080".
            result.host = text.mid(1, close - 1);
            const QString rest = text.mid(close + 1);
            if (rest.startsWith(QLatin1Char(':'))) {
                bool ok = false;
                const unsigned int port = rest.mid(1).toUInt(&ok, 10);
                result.port = ok ? port : 0;
            }
            return result;
        }
    }
    // Even empty text gives one (empty) part, so first() is valid here.
    const QStringList parts = text.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    result.host = parts.first();
    if (parts.size() >= 2) {
        bool ok = false;
        const unsigned int port = parts.last().toUInt(&ok, 10);
        result.port = ok ? port : 0;
    }
    return result;
}

QString format(const QString& host, unsigned int port)
{
    // Without the brackets parse would cut an IPv6 host at its first colon.
    const QString shown = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    return shown + QLatin1Char(':') + QString::number(port);
}

bool valid_port(unsigned int port)
{
    return port >= 1 && port <= 65535;
}

bool save_allowed(int mode, const address& where, bool authentication, const QString& user,
                  const QString& password)
{
    if (mode != 2)
        return true;
    if (where.host.isEmpty() || !valid_port(where.port))
        return false;
    return !authentication || (!user.isEmpty() && !password.isEmpty());
}

} // namespace proxyaddress
