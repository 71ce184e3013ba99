/*
 * Links the signal handler to the event loop through a pipe. The constructor creates the pipe,
 * watches its read end and only then installs the handler; the destructor restores the default
 * signal actions before it closes anything. The handler finds the pipe through one file-level
 * descriptor, so the code is built for a single instance at a time.
 */
#include "app/startup/quitonsignal.h"

#include "MiscClasses/logger.h"

#include <QCoreApplication>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t write_fd = -1;

// Only calls that are async-signal-safe may be made here, and write is one; logging and quitting
// are left to the notifier.
void on_signal(int)
{
    const char byte = 1;
    if (write_fd >= 0)
        (void)!::write(write_fd, &byte, 1);
}

} // namespace

quitonsignal::quitonsignal()
{
    // Non-blocking mode keeps a full pipe from stalling the handler and lets the read loop below
    // end. If the pipe cannot be created, no handler is installed and the signals keep their
    // earlier effect.
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    write_fd = fds_[1];
    notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        // Empties the pipe, so that several signals received together lead to one quit.
        while (::read(fds_[0], &byte, 1) > 0) {
        }
        logger::log("[APP] Signal de fin recu : fermeture de l'application");
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

quitonsignal::~quitonsignal()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
    write_fd = -1;
    notifier_.reset();
    for (int fd : fds_)
        if (fd >= 0)
            ::close(fd);
}
