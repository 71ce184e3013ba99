/*
 * Starts other programs, either detached or run to their end, and finds the path of our own
 * executable. Each start first passes through resolve(), which turns a bare name into a path and
 * refuses a file that is_trusted_program() rejects; an empty path means nothing is started.
 * Scripts take a longer way with two forks and a pipe, so that the shell inherits the script's
 * open descriptor and a failed exec is still reported to the caller.
 */
#include "platform/launcher.h"

#include "platform/fd_guard.h"
#include "platform/trusted_script.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {

QStringList to_list(const std::vector<std::string>& arguments)
{
    QStringList list;
    for (const auto& argument : arguments)
        list << QString::fromStdString(argument);
    return list;
}

// A bare name is looked up in PATH; the found file must be trusted.
QString resolve(const std::string& program)
{
    QString path = QString::fromStdString(program);
    if (!path.contains('/'))
        path = QStandardPaths::findExecutable(path);
    if (path.isEmpty() || !is_trusted_program(path.toStdString()))
        return QString();
    return path;
}

} // namespace

// stat() follows links, so the mode checked is that of the final file: 0755 passes, 0775 fails for
// its group write bit. A missing file or a folder fails too.
bool is_trusted_program(const std::string& program)
{
    struct stat st = {};
    if (stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string executable_path()
{
    char buffer[PATH_MAX] = {};
    // readlink() adds no end mark, so the string is built from the returned size.
    const ssize_t size = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (size <= 0)
        return std::string();
    return std::string(buffer, static_cast<std::size_t>(size));
}

std::string executable_directory()
{
    const std::string path = executable_path();
    const auto slash = path.find_last_of('/');
    // "/opt/app/bin/tool" gives "/opt/app/bin"; an unknown path gives an empty string.
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool qprocess_launcher::start_detached(const std::string& program, const std::vector<std::string>& arguments)
{
    const QString path = resolve(program);
    if (path.isEmpty())
        return false;
    return QProcess::startDetached(path, to_list(arguments));
}

bool qprocess_launcher::start_detached_script(const std::string& shell, const trusted_script& script,
                                              const std::vector<std::string>& arguments)
{
    const QString path = resolve(shell);
    if (path.isEmpty())
        return false;
    // Everything the children use is made before fork: after it only
    // async-signal-safe calls are allowed.
    const std::string program = path.toStdString();
    const std::string file = script.descriptor_path();
    // argv only borrows these characters: program, file and the caller's arguments must stay
    // unchanged until the fork. The script's path comes first, so the shell reads it as its script
    // and passes on the rest.
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(file.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const int fd = script.descriptor();
    int report[2] = {-1, -1};
    // Close-on-exec makes the pipe the success signal: a successful exec closes the write end
    // without writing anything.
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    fd_guard reader(report[0]);
    fd_guard writer(report[1]);
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // The grandchild is adopted by init once the child ends: nobody waits on it.
        ::setsid();
        // _exit() skips the exit handlers and buffered output copied from the parent, which must
        // not run twice.
        if (::fork() != 0)
            ::_exit(0);
        // A blocked signal mask survives exec, so the shell would otherwise start with the signals
        // blocked in the calling thread.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        int error = 0;
        // The shell opens the script through this descriptor after exec, so it must stay open. The
        // flag is cleared only in this process's own table.
        if (::fcntl(fd, F_SETFD, 0) == 0)
            ::execv(argv[0], argv.data());
        error = errno;
        (void)!::write(report[1], &error, sizeof(error));
        ::_exit(127);
    }
    // Our own copy of the write end must go first, or the read below would never see the end of
    // the pipe.
    writer.reset(-1);
    int status = 0;
    // Reaps the first child, which ends right after its fork, so no zombie stays behind.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Nothing to read once the shell has started (the pipe closes on exec).
    int error = 0;
    ssize_t got = 0;
    while ((got = ::read(reader.get(), &error, sizeof(error))) < 0 && errno == EINTR) {
    }
    // End of the pipe (0) means exec closed it; an errno value read from it means the exec failed.
    return got == 0;
}

int qprocess_launcher::run(const std::string& program, const std::vector<std::string>& arguments)
{
    const QString path = resolve(program);
    if (path.isEmpty())
        return -1;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(path, to_list(arguments));
    // The -1 removes the default time limit, so this blocks for as long as the program runs.
    if (!process.waitForStarted() || !process.waitForFinished(-1))
        return -1;
    // After a crash the exit code means nothing, so it is reported as -1.
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

} // namespace platform
