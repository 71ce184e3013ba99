#include "platform/launcher.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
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
    const ssize_t size = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (size <= 0)
        return std::string();
    return std::string(buffer, static_cast<std::size_t>(size));
}

std::string executable_directory()
{
    const std::string path = executable_path();
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool qprocess_launcher::start_detached(const std::string& program, const std::vector<std::string>& arguments)
{
    const QString path = resolve(program);
    if (path.isEmpty())
        return false;
    return QProcess::startDetached(path, to_list(arguments));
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
    if (!process.waitForStarted() || !process.waitForFinished(-1))
        return -1;
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

} // namespace platform
