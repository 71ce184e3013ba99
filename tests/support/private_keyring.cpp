/*
 * Builds a throwaway home directory, points the environment at it, then starts a D-Bus daemon and
 * a keyring daemon as child processes. The order matters: the children inherit the environment at
 * fork, and the keyring finds its bus through the address read back from the first daemon. A step
 * that fails leaves its reason in why_ and ends the constructor early, and the destructor copes
 * with whichever daemons did start.
 */
#include "tests/support/private_keyring.h"

#include <boost/filesystem.hpp>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ruvedtest {
namespace {

const char* const keyring_password = "private-keyring-test-password";

// Starts `argv` with `in` as its standard input and `out` as descriptor
// `out_target` (-1: none); standard output and error go nowhere.
pid_t start(const std::vector<std::string>& arguments, int in, int out, int out_target)
{
    // Built before the fork, so that the child has no memory to allocate between fork and exec.
    // The pointers refer to the caller's strings, which outlive the call.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ::dup2(in >= 0 ? in : null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    // dup2 onto the same descriptor does nothing and would leave close-on-exec set, so a pipe end
    // that already is the target has the flag cleared instead.
    if (out >= 0 && out == out_target)
        ::fcntl(out, F_SETFD, 0);
    else if (out >= 0)
        ::dup2(out, out_target);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

void stop(pid_t& pid)
{
    // Covers a daemon that was not started (-1); kill with -1 would signal every process it may
    // reach.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
}

} // namespace

PrivateKeyring::PrivateKeyring()
{
    const std::string home = dir_.child("home");
    boost::filesystem::create_directories(home + "/.local/share");
    boost::filesystem::create_directories(home + "/.config");
    // The mode is narrowed to 0700 next, as a runtime directory must be open to its owner alone.
    boost::filesystem::create_directories(dir_.child("run"));
    ::chmod(dir_.child("run").c_str(), 0700);
    home_ = std::make_unique<ScopedEnv>("HOME", home);
    data_ = std::make_unique<ScopedEnv>("XDG_DATA_HOME", home + "/.local/share");
    config_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", home + "/.config");
    runtime_ = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", dir_.child("run"));

    // A session bus that starts no service of its own: only our keyring
    // answers, never one that D-Bus activation would start without the password.
    const std::string config = dir_.child("bus.conf");
    ruvedtest::write_file(
        config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><type>session</type><listen>unix:dir=" +
                    dir_.path() +
                    "</listen><auth>EXTERNAL</auth>"
                    "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                    "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    // The bus prints its address on descriptor 3, then runs until stopped.
    int address_pipe[2];
    if (::pipe2(address_pipe, O_CLOEXEC) != 0) {
        why_ = "no pipe";
        return;
    }
    bus_pid_ = start({"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=3"}, -1,
                     address_pipe[1], 3);
    ::close(address_pipe[1]);
    char c = 0;
    // The parent's write end is closed by now, so a daemon that exits without printing ends this
    // loop at end of file instead of blocking it.
    while (::read(address_pipe[0], &c, 1) == 1 && c != '\n')
        address_ += c;
    ::close(address_pipe[0]);
    if (address_.empty()) {
        why_ = "dbus-daemon gave no address";
        return;
    }
    bus_ = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", address_);

    // The keyring reads the login password on its standard input.
    int password_pipe[2];
    // Close-on-exec keeps the daemon from inheriting the write end, which would hold back the end
    // of input that closing it here signals.
    if (::pipe2(password_pipe, O_CLOEXEC) != 0) {
        why_ = "no pipe";
        return;
    }
    keyring_pid_ = start({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                         password_pipe[0], -1, -1);
    ::close(password_pipe[0]);
    const std::string password = keyring_password;
    const bool written =
        ::write(password_pipe[1], password.data(), password.size()) == static_cast<ssize_t>(password.size());
    ::close(password_pipe[1]);
    if (keyring_pid_ < 0 || !written)
        why_ = "gnome-keyring-daemon did not start";
}

PrivateKeyring::~PrivateKeyring()
{
    // The keyring goes first, while the bus it is connected to still runs. The environment
    // variables are put back after this body, when the members are destroyed.
    stop(keyring_pid_);
    stop(bus_pid_);
}

} // namespace ruvedtest
