#pragma once

#include <QByteArray>
#include <QString>
#include <string>

// The hand-off of a sign-in callback URL: the desktop starts a second
// process with "bc-drive://oauth?code=..."; that process writes the code to
// the running sign-in's listener on loopback and ends.
namespace oauth_handoff {

constexpr unsigned short default_port = 4242;
constexpr int connect_timeout_ms = 30000;

// 4242, or the port in BRINDLECOVE_OAUTH_PORT (tests run several programs
// side by side on one machine).
unsigned short port();

// True for an argument that is a callback URL (case-sensitive prefix).
bool is_callback_argument(const std::string& argument);

// What goes on the wire: the query's "code" item, fully decoded, as UTF-8,
// one zero byte, then the "state" item (the listener reads the code up to
// the zero byte). Empty when the decoded code itself holds a zero byte.
QByteArray payload(const QString& url);

// Sends the payload of `url` to the listener on 127.0.0.1 (the listener
// holds both loopback addresses; a name could resolve to the other one),
// then waits, bounded, for the listener to close: our socket stays ours
// while the listener checks who sent it. False when the payload is refused,
// no connection could be made or the bytes did not all leave.
bool send(const QString& url, unsigned short to_port, int timeout_ms = connect_timeout_ms);

// The program's hand-off: when an argument (the program path included) is a
// callback URL, sends it on and answers true; false when none is.
bool parseArguments(int argc, char** argv, bool& flag);

} // namespace oauth_handoff
