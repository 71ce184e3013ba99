/*
 * Gives commands a program end, a support report and a way to start scripts. programEnd() and
 * supportReport() read their slot at each call and use a default object when it is empty, so an
 * implementation installed later is picked up by the next call. A script goes from its name to a
 * path in the program's folder, is opened there, and the opened object is what gets started.
 */
#include "engine/command_seams.h"

#include "engine/enginelog.h"
#include "platform/services.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

namespace command_seams {
namespace {

// The fallback is one shared object for each Default and Interface pair, created by the first call
// that finds the slot empty and kept until the program ends.
template <typename Default, typename Interface>
std::shared_ptr<Interface> orDefault(const serviceslot<Interface>& slot)
{
    if (std::shared_ptr<Interface> installed = slot.get())
        return installed;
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
    // Expects a value of zero or more, as the cast would turn a negative one into an enormous
    // wait.
    QThread::msleep(static_cast<unsigned long>(milliseconds));
}

serviceslot<program_end>& program_end_slot()
{
    static serviceslot<program_end> slot;
    return slot;
}

std::shared_ptr<program_end> programEnd()
{
    return orDefault<qt_program_end>(program_end_slot());
}

bool unavailable_support_report::send_bug_report(bool, const std::string& kind, const std::string&)
{
    enginelog::warn("[NEvt] Rapport de support indisponible, rien n'est envoye (" + kind + ")");
    // False tells the caller that no report was uploaded.
    return false;
}

void unavailable_support_report::notify_automatic_report_sent(bool) {}

void unavailable_support_report::automatic_report(const std::string& reason, const std::string&)
{
    enginelog::warn("[NEvt] Rapport de support indisponible, rapport automatique non demande (" + reason +
                    ")");
}

serviceslot<support_report>& support_report_slot()
{
    static serviceslot<support_report> slot;
    return slot;
}

std::shared_ptr<support_report> supportReport()
{
    return orDefault<unavailable_support_report>(support_report_slot());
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
    // The scripts start the program of their folder again.
    const bool started = platform::services().launcher()->start_detached_script(
        "/bin/sh", script, {platform::services().program_directory()});
    if (!started)
        enginelog::error("[NEvt] Le script n'a pas pu etre lance : " + script.path());
    return started;
}

bool startScript(const std::string& name)
{
    const std::unique_ptr<platform::trusted_script> script = openScript(name);
    // The local pointer keeps the script open until the start call returns; a refused script ends
    // here, already logged by openScript.
    return script && startScript(*script);
}

} // namespace command_seams
