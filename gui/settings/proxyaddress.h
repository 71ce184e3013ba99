#pragma once

#include <QString>

// The "server:port" text of the proxy page.
namespace proxyaddress {

struct address
{
    QString host;
    unsigned int port = 0;
};

// The host is what comes before the first ":" (or, for "[v6]:port", what is
// inside the brackets); the port is the number after the last ":", 0 when
// absent or not a number.
address parse(const QString& text);

// The text shown for a stored proxy: "host:port", "[host]:port" for an IPv6
// literal.
QString format(const QString& host, unsigned int port);

// A port a proxy can listen on.
bool valid_port(unsigned int port);

// Save is allowed for no proxy and automatic; for a manual proxy it needs a
// host, a usable port, and user and password when authentication is on.
bool save_allowed(int mode, const address& where, bool authentication, const QString& user,
                  const QString& password);

} // namespace proxyaddress
