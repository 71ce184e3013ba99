#include "engine/command_seams.h"

#include "engine/enginelog.h"
#include "platform/services.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <mutex>

namespace command_seams {
namespace {

std::mutex& seamMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<program_end>& endSlot()
{
    static std::shared_ptr<program_end> slot;
    return slot;
}

std::shared_ptr<support_report>& reportSlot()
{
    static std::shared_ptr<support_report> slot;
    return slot;
}

template <typename Interface, typename Default>
std::shared_ptr<Interface> read(std::shared_ptr<Interface>& slot)
{
    std::lock_guard<std::mutex> lock(seamMutex());
    if (slot)
        return slot;
    static const std::shared_ptr<Interface> fallback = std::make_shared<Default>();
    return fallback;
}

} // namespace

void qt_program_end::exit(int code)
{
    QCoreApplication::exit(code);
}

void qt_program_end::quit()
{
    QCoreApplication::quit();
}

void qt_program_end::pause(int milliseconds)
{
    QThread::msleep(static_cast<unsigned long>(milliseconds));
}

void installProgramEnd(std::shared_ptr<program_end> end)
{
    std::lock_guard<std::mutex> lock(seamMutex());
    endSlot() = std::move(end);
}

bool programEndInstalled()
{
    std::lock_guard<std::mutex> lock(seamMutex());
    return static_cast<bool>(endSlot());
}

std::shared_ptr<program_end> programEnd()
{
    return read<program_end, qt_program_end>(endSlot());
}

bool unavailable_support_report::send_bug_report(bool, const std::string& kind, const std::string&)
{
    enginelog::warn("[NEvt] Rapport de support indisponible, rien n'est envoye (" + kind + ")");
    return false;
}

void unavailable_support_report::notify_automatic_report_sent(bool) {}

void unavailable_support_report::automatic_report(const std::string& reason, const std::string&)
{
    enginelog::warn("[NEvt] Rapport de support indisponible, rapport automatique non demande (" + reason +
                    ")");
}

void installSupportReport(std::shared_ptr<support_report> report)
{
    std::lock_guard<std::mutex> lock(seamMutex());
    reportSlot() = std::move(report);
}

bool supportReportInstalled()
{
    std::lock_guard<std::mutex> lock(seamMutex());
    return static_cast<bool>(reportSlot());
}

std::shared_ptr<support_report> supportReport()
{
    return read<support_report, unavailable_support_report>(reportSlot());
}

std::string scriptPath(const std::string& name)
{
    return QDir(QString::fromStdString(platform::services().program_directory()))
        .absoluteFilePath(QString::fromStdString(name))
        .toStdString();
}

std::unique_ptr<platform::trusted_script> openScript(const std::string& name)
{
    const std::string path = scriptPath(name);
    std::string reason;
    std::unique_ptr<platform::trusted_script> script = platform::trusted_script::open(path, reason);
    if (!script)
        enginelog::error("[NEvt] Script refuse (" + reason + ") : " + path);
    return script;
}

bool startScript(const platform::trusted_script& script)
{
    const bool started = platform::services().launcher()->start_detached_script("/bin/sh", script);
    if (!started)
        enginelog::error("[NEvt] Le script n'a pas pu etre lance : " + script.path());
    return started;
}

bool startScript(const std::string& name)
{
    const std::unique_ptr<platform::trusted_script> script = openScript(name);
    return script && startScript(*script);
}

} // namespace command_seams
