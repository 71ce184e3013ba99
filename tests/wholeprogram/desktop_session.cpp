/*
 * Runs the client in a private desktop session and lets a test act on it and observe it from
 * outside. start() checks the keyring and the display, starts the desktop host, launches run.sh,
 * answers the first visible window with Return and waits until the script's output reports "in
 * sync". Restarting reuses the port and options chosen then. The script's output file is also the
 * source of the platform's address, authority and root folder, so those queries return empty
 * strings until run.sh has printed them. Most waiting is done by polling with eventually(), as the
 * test runs no event loop.
 */
#include "tests/wholeprogram/desktop_session.h"

#include "tests/support/loopback_listener.h"
#include "tests/support/time_factor.h"

#include <QHostAddress>
#include <QStringList>
#include <QTcpSocket>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace wholeprogram {
namespace {

using clock_type = std::chrono::steady_clock;

// Applied separately to the wait for the first window and to the wait for "in sync"; eventually()
// scales it.
constexpr auto start_limit = std::chrono::seconds(60);

std::string file_or_empty(const std::string& path)
{
    // A file that doesn't exist yet reads as empty, so pollers can look at it before the script or
    // the client has created it.
    return std::filesystem::exists(path) ? ruvedtest::read_file(path) : std::string();
}

// A tool's standard output (empty when it failed).
std::string output_of(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    // Covers a tool that couldn't start, crashed or took over 10 seconds. The exit code is not
    // looked at: a tool that ends normally with a nonzero code still has its output returned.
    if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit)
        return std::string();
    return tool.readAllStandardOutput().toStdString();
}

// "X=460\nY=140\nWIDTH=360\nHEIGHT=520\n..." of xdotool's --shell output.
x_window parsed_geometry(const std::string& id, const std::string& shell)
{
    x_window window;
    window.id = id;
    std::istringstream lines(shell);
    std::string line;
    while (std::getline(lines, line)) {
        // For "WIDTH=360" equal is 5, so the key is "WIDTH" and the number is read from position
        // 6. Other keys are ignored. A window that closed before it was measured gives no lines
        // and keeps zero sizes, which visible_windows() then filters out.
        const std::size_t equal = line.find('=');
        if (equal == std::string::npos)
            continue;
        const std::string key = line.substr(0, equal);
        const int value = std::atoi(line.c_str() + equal + 1);
        if (key == "X")
            window.x = value;
        else if (key == "Y")
            window.y = value;
        else if (key == "WIDTH")
            window.width = value;
        else if (key == "HEIGHT")
            window.height = value;
    }
    return window;
}

} // namespace

bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit)
{
    // The steady clock keeps the limit unaffected by changes of the system time.
    const auto deadline = clock_type::now() + ruvedtest::scaled(limit);
    // The condition is tested before the clock, so it runs at least once even with a zero limit. A
    // slow condition isn't interrupted and can carry the wait past the deadline.
    while (!condition()) {
        if (clock_type::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

virtual_display::virtual_display()
{
    // The server picks a free display and writes its number on descriptor 3.
    int number_pipe[2];
    // Close-on-exec keeps the pipe's ends out of programs started later. If the pipe can't be
    // made, pid_ stays -1 and display_ null, so started() is false and the destructor has nothing
    // to stop.
    if (::pipe2(number_pipe, O_CLOEXEC) != 0)
        return;
    pid_ = ::fork();
    if (pid_ == 0) {
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::dup2(number_pipe[1], 3);
        ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(number_pipe[1]);
    // The read blocks until Xvfb has written its number and a newline. The parent has closed its
    // own write end by now, so an Xvfb that can't be run ends the loop at end of file instead of
    // hanging it, with the number empty.
    std::string number;
    char c = 0;
    while (::read(number_pipe[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(number_pipe[0]);
    // "99" becomes DISPLAY=":99". A set display_ is also what started() reports, so it must stay
    // null when no number came.
    if (!number.empty())
        display_ = std::make_unique<ruvedtest::ScopedEnv>("DISPLAY", ":" + number);
}

virtual_display::~virtual_display()
{
    // Drops the DISPLAY override before the server it names is stopped.
    display_.reset();
    // This guard matters: kill() with -1 would signal every process the user may signal, and with
    // 0 the test's own process group.
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    // Waiting reaps the child, so no zombie is left and the server is gone when the destructor
    // returns.
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

std::vector<x_window> visible_windows()
{
    std::vector<x_window> windows;
    // The search prints one window id per line. When nothing matches the output is empty, and so
    // is the result.
    std::istringstream ids(output_of(QStringLiteral("xdotool"),
                                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                      QStringLiteral("--class"), QStringLiteral("brindlecove-ruved")}));
    std::string id;
    while (ids >> id) {
        const x_window window =
            parsed_geometry(id, output_of(QStringLiteral("xdotool"),
                                          {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                                           QString::fromStdString(id)}));
        // Qt's own helper windows are a pixel or a few wide.
        if (window.width > 10 && window.height > 10)
            windows.push_back(window);
    }
    return windows;
}

void click_at(int x, int y)
{
    // The coordinates count from the screen's corner, not the window's, so callers add the
    // window's position. One xdotool run does both steps, so the pointer is in place before the
    // click. A failure isn't reported; callers notice it when the expected window doesn't appear.
    output_of(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(x), QString::number(y),
                                          QStringLiteral("click"), QStringLiteral("1")});
}

void press_key(const x_window& window, const std::string& key)
{
    // --sync waits until the window has the focus; without it the key could go to whichever window
    // had it before.
    output_of(QStringLiteral("xdotool"),
              {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::fromStdString(window.id),
               QStringLiteral("key"), QString::fromStdString(key)});
}

desktop_host::desktop_host()
{
    // The host's errors appear in the test's own error output, while its standard output stays a
    // pipe that lines() reads.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Doesn't wait for the program; a failed start shows as ready() returning false. The host
    // inherits the environment as it is now, so the bus address has to be set already.
    process_.start(QStringLiteral(RUVED_DESKTOP_HOST_PATH), QStringList());
}

desktop_host::~desktop_host()
{
    // End of input makes the host quit by itself; it is killed only if that takes over 5 seconds.
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000))
        process_.kill();
}

std::vector<std::string> desktop_host::lines()
{
    // Without an event loop QProcess only takes in data during such a call. The zero timeout makes
    // it a poll that doesn't hold up the caller.
    process_.waitForReadyRead(0);
    // The output accumulates, so each call returns the full history and not just the news.
    output_ += process_.readAllStandardOutput().toStdString();
    std::vector<std::string> all;
    std::istringstream in(output_);
    std::string line;
    while (std::getline(in, line))
        all.push_back(line);
    return all;
}

std::string desktop_host::wait_for(const std::string& prefix, std::chrono::seconds limit)
{
    std::string found;
    eventually(
        [&] {
            // Searches from the first line ever printed, so a line that came before this call
            // counts too, and repeated calls with one prefix return the same line.
            for (const std::string& line : lines())
                if (line.compare(0, prefix.size(), prefix) == 0) {
                    found = line;
                    return true;
                }
            // Ends the wait when the host is gone, as no more lines can come. The caller gets
            // found, which is then still empty, so this true isn't mistaken for a match.
            return process_.state() == QProcess::NotRunning;
        },
        limit);
    return found;
}

bool desktop_host::ready()
{
    return !wait_for("ready", std::chrono::seconds(10)).empty();
}

std::string desktop_host::command(const std::string& line)
{
    // Answers already given to the same command are not this one's.
    std::size_t seen = 0;
    // The 7 is the length of "error " plus the colon. If "menu" was answered once before, seen is
    // 1 and only the second matching answer is taken below.
    for (const std::string& earlier : lines())
        if (earlier == "ok " + line || earlier.compare(0, line.size() + 7, "error " + line + ":") == 0)
            ++seen;
    // The host echoes the command trimmed, so a line with blanks at either end would never match
    // its answer.
    process_.write((line + "\n").c_str());
    process_.waitForBytesWritten(5000);
    std::string answer;
    eventually(
        [&] {
            std::size_t count = 0;
            for (const std::string& reply : lines())
                if (reply == "ok " + line || reply.compare(0, line.size() + 7, "error " + line + ":") == 0)
                    if (++count > seen) {
                        answer = reply;
                        return true;
                    }
            return false;
        },
        std::chrono::seconds(20));
    return answer;
}

// keyring_ is declared before home_ and so is constructed first; HOME already names its private
// directory when it is read here. Moving these members in the class would break that.
desktop_session::desktop_session()
    : oauth_port_(std::make_unique<ruvedtest::ScopedEnv>("BRINDLECOVE_OAUTH_PORT",
                                                         std::to_string(ruvedtest::unused_loopback_port()))),
      home_(std::getenv("HOME")), folder_(home_ + "/Sync")
{
    // The script's errors go to the same file as its output, so printed() shows both.
    script_.setProcessChannelMode(QProcess::MergedChannels);
}

desktop_session::~desktop_session()
{
    // The client stops while the desktop's services are still on the bus; only then does the host
    // go.
    stop();
    desktop_.reset();
}

void desktop_session::stop()
{
    // Makes a second stop() harmless. Without a running process processId() is 0, and kill() would
    // signal the test's own process group.
    if (script_.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(script_.processId()), SIGINT);
    if (!script_.waitForFinished(60000))
        script_.kill();
}

std::string desktop_session::printed() const
{
    return file_or_empty(home_ + "/run.out");
}

std::string desktop_session::root_id() const
{
    // run.sh tells the account's folder in its example.
    const std::string text = printed();
    const std::string marker = "/api/folder/";
    const std::size_t folder = text.find(marker);
    if (folder == std::string::npos)
        return std::string();
    // "/api/folder/42?depth=1" gives "42".
    return text.substr(folder + marker.size(), text.find('?', folder) - folder - marker.size());
}

std::string desktop_session::platform_tree() const
{
    const std::string root = root_id();
    return root.empty() ? std::string() : platform_get("/api/folder/" + root + "?depth=5");
}

std::string desktop_session::platform_get(const std::string& route) const
{
    // run.sh tells the address and the platform's own authority.
    const std::string text = printed();
    const std::size_t address = text.find("run.sh: local platform started: ");
    if (address == std::string::npos)
        return std::string();
    const std::size_t url_start = address + std::string("run.sh: local platform started: ").size();
    // The address is the rest of that line, up to its newline.
    const std::string url = text.substr(url_start, text.find('\n', url_start) - url_start);
    const std::string cacert = "--cacert \"";
    const std::size_t ca = text.find(cacert);
    if (ca == std::string::npos)
        return std::string();
    const std::size_t ca_start = ca + cacert.size();
    const QString authority =
        QString::fromStdString(text.substr(ca_start, text.find('"', ca_start) - ca_start));
    // Signs in afresh for each request, so no token has to be kept across a restart; -d makes curl
    // send a POST.
    const std::string answer =
        output_of(QStringLiteral("curl"),
                  {QStringLiteral("-s"), QStringLiteral("--cacert"), authority, QStringLiteral("-d"),
                   QStringLiteral("{\"user\":\"demo\",\"password\":\"demo\"}"),
                   QString::fromStdString(url + "/api/auth")});
    // Takes the first string value of the compact JSON. In {"token":"abc"} the match is at 7, the
    // value starts 3 characters later at 10 and its closing quote is at 13, so its length is 13 -
    // 7 - 3 = 3.
    const std::size_t colon = answer.find("\":\"");
    if (colon == std::string::npos)
        return std::string();
    const std::string token = answer.substr(colon + 3, answer.find('"', colon + 3) - colon - 3);
    return output_of(QStringLiteral("curl"),
                     {QStringLiteral("-s"), QStringLiteral("--cacert"), authority, QStringLiteral("-H"),
                      QString::fromStdString("Authorization: Bearer " + token),
                      QString::fromStdString(url + route)});
}

std::string desktop_session::ask_command_server(const std::string& line) const
{
    const std::string port = file_or_empty(home_ + "/.Brindlecove Ruved/Config/tcp_srv.info");
    QTcpSocket socket;
    // Without the port file atoi gives 0, the connection fails and the reply is empty.
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(std::atoi(port.c_str())));
    if (!socket.waitForConnected(5000))
        return std::string();
    socket.write((line + "\n").c_str());
    socket.waitForBytesWritten(5000);
    // The server closes the connection after its reply.
    std::string reply;
    // waitForReadyRead() returns false once the server has closed the connection, or after 10
    // quiet seconds. The second test picks up bytes that had arrived but weren't read yet.
    while (socket.waitForReadyRead(10000) || socket.bytesAvailable() > 0)
        reply += socket.readAll().toStdString();
    return reply;
}

std::string desktop_session::client_log() const
{
    return file_or_empty(home_ + "/.Brindlecove Ruved/Logs/log.txt");
}

bool desktop_session::run_script(std::string& why)
{
    QStringList arguments{QStringLiteral(RUVED_SOURCE_DIR "/scripts/run.sh"),
                          QStringLiteral("--programs"),
                          QStringLiteral(RUVED_BUILD_DIR),
                          QStringLiteral("--port"),
                          QString::number(port_),
                          QStringLiteral("--folder"),
                          QString::fromStdString(folder_)};
    for (const std::string& option : options_)
        arguments << QString::fromStdString(option);
    // QProcess truncates the file at each start. A restart depends on this: an "in sync" left from
    // the earlier run would otherwise end the wait at once.
    script_.setStandardOutputFile(QString::fromStdString(home_ + "/run.out"));
    script_.start(QStringLiteral("bash"), arguments);
    // Only tells that bash is running; whether the script and the client came up is for in_sync()
    // to find out.
    if (!script_.waitForStarted(10000)) {
        why = "run.sh did not start";
        return false;
    }
    return true;
}

bool desktop_session::in_sync(std::string& why)
{
    if (!eventually([&] { return printed().find("run.sh: in sync") != std::string::npos; }, start_limit)) {
        why = "the client did not get in sync\n" + printed() + client_log();
        return false;
    }
    return true;
}

bool desktop_session::start(std::string& why, const std::vector<std::string>& options)
{
    if (!keyring_.started()) {
        why = "no keyring: " + keyring_.why();
        return false;
    }
    if (!display_.started()) {
        why = "Xvfb did not start";
        return false;
    }
    // Created once the keyring is up and before run.sh, so the client finds the tray watcher and
    // the notification server from its first moment.
    desktop_ = std::make_unique<desktop_host>();
    if (!desktop_->ready()) {
        why = "the desktop host did not start";
        return false;
    }
    // Chosen once and kept with the options, so restart() brings the platform back at the same
    // address.
    port_ = ruvedtest::unused_loopback_port();
    options_ = options;
    if (!run_script(why))
        return false;
    // Without a stored session the client says it signs in through the
    // browser: the user goes on.
    std::vector<x_window> shown;
    // The wait also ends when the script's state is NotRunning, so a true result doesn't prove
    // that a window came; the extra test of shown does.
    if (!eventually(
            [&] {
                shown = visible_windows();
                return !shown.empty() || script_.state() == QProcess::NotRunning;
            },
            start_limit) ||
        shown.empty()) {
        why = "no sign-in alert was shown\n" + printed() + client_log();
        return false;
    }
    // The first window listed is taken to be the sign-in alert.
    press_key(shown.front(), "Return");
    return in_sync(why);
}

bool desktop_session::restart(std::string& why)
{
    stop();
    // No key is pressed here: the session stored by the first sign-in is used. If the script
    // doesn't start, in_sync() is skipped and why keeps that reason.
    return run_script(why) && in_sync(why);
}

} // namespace wholeprogram
