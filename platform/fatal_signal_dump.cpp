/*
 * Records a crash from inside a signal handler, with everything that could allocate or fail done
 * beforehand. The constructor opens the file, prepares the stack and backtrace, publishes the
 * descriptor and then installs the handlers; the destructor undoes this. The atomic descriptor is
 * the hand-over point between them: whoever exchanges it for -1 owns the file and closes it.
 */
#include "platform/fatal_signal_dump.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

const char* const fatal_signal_dump::pending_suffix = ".pending";

namespace {

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t signal_count = sizeof(fatal_signals) / sizeof(fatal_signals[0]);

std::atomic<int> dump_fd{-1};
// The actions found at arming, in the order of fatal_signals, for the destructor to restore.
struct sigaction previous[signal_count];
// The handler's own stack: a stack overflow leaves none to run on.
alignas(16) char alternate_stack[64 * 1024];

// Guards armed_path for ordinary callers; the handler takes no lock, as the interrupted thread
// might hold it.
std::mutex path_mutex;
std::string armed_path;

// Everything below runs inside the handler: write(2) only, no allocation.
void put(int fd, const char* text)
{
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t done = ::write(fd, text, left);
        if (done <= 0)
            return;
        text += done;
        left -= static_cast<std::size_t>(done);
    }
}

// Fills the buffer from its end, since the lowest digit comes first: 255 in base 16 stores f, then
// f again before it. The do-while lets 0 print as "0".
void put_number(int fd, std::uintmax_t value, unsigned base)
{
    char digits[32];
    int at = static_cast<int>(sizeof(digits)) - 1;
    digits[at] = '\0';
    do {
        const unsigned digit = static_cast<unsigned>(value % base);
        digits[--at] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value /= base;
    } while (value != 0 && at > 0);
    put(fd, digits + at);
}

const char* signal_name(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "?";
    }
}

void on_fatal_signal(int signal, siginfo_t* info, void*)
{
    // Taking the descriptor in one step lets a single handler write the report; a second crashing
    // thread gets -1 and goes straight to the raise.
    const int fd = dump_fd.exchange(-1);
    if (fd >= 0) {
        put(fd, "Signal: ");
        put_number(fd, static_cast<std::uintmax_t>(signal), 10);
        put(fd, " (");
        put(fd, signal_name(signal));
        put(fd, ")\nAddress: 0x");
        put_number(fd, reinterpret_cast<std::uintptr_t>(info ? info->si_addr : nullptr), 16);
        put(fd, "\nProcess: ");
        put_number(fd, static_cast<std::uintmax_t>(::getpid()), 10);
        put(fd, "\nBacktrace:\n");
        // A fixed array, and backtrace_symbols_fd below writes straight to the descriptor, where
        // backtrace_symbols would allocate its result.
        void* frames[64];
        const int count = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, count, fd);
        ::fsync(fd);
        ::close(fd);
    }
    // SA_RESETHAND put the default action back: the signal ends the process
    // as it would have without us, once this handler returns.
    ::raise(signal);
}

} // namespace

fatal_signal_dump::fatal_signal_dump(const std::string& folder)
{
    // While one instance is armed, a further one stays unarmed, with no descriptor and an empty
    // path.
    if (folder.empty() || dump_fd.load() >= 0)
        return;
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    path_ = base + "/crash-" + std::to_string(::getpid()) + "-" + std::to_string(std::time(nullptr)) +
            pending_suffix;
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        path_.clear();
        return;
    }
    // The first backtrace loads the unwinder, which allocates: not in the handler.
    void* warm[4];
    ::backtrace(warm, 4);
    stack_t stack = {};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof(alternate_stack);
    ::sigaltstack(&stack, nullptr);
    {
        std::lock_guard<std::mutex> lock(path_mutex);
        armed_path = path_;
    }
    // Published before the handlers go in, so the first signal they catch already finds the file.
    dump_fd.store(fd_);
    struct sigaction action = {};
    action.sa_sigaction = on_fatal_signal;
    // SA_SIGINFO passes the fault address to the handler, and SA_ONSTACK runs it on the alternate
    // stack.
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < signal_count; ++i)
        ::sigaction(fatal_signals[i], &action, &previous[i]);
}

fatal_signal_dump::~fatal_signal_dump()
{
    // An instance that never armed must not take down the handlers of the one that did.
    if (fd_ < 0)
        return;
    // The old actions return before the descriptor is closed, so later signals no longer reach
    // this handler.
    for (std::size_t i = 0; i < signal_count; ++i)
        ::sigaction(fatal_signals[i], &previous[i], nullptr);
    const int fd = dump_fd.exchange(-1);
    struct stat info = {};
    // If the handler has taken the descriptor, fd is -1 here and the file stays; only a file known
    // to have size 0 is deleted.
    const bool empty = fd >= 0 && ::fstat(fd, &info) == 0 && info.st_size == 0;
    if (fd >= 0)
        ::close(fd);
    if (empty)
        ::unlink(path_.c_str());
    std::lock_guard<std::mutex> lock(path_mutex);
    armed_path.clear();
}

std::string fatal_signal_dump::current_path()
{
    std::lock_guard<std::mutex> lock(path_mutex);
    return armed_path;
}

} // namespace platform
