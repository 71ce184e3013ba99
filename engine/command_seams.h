#pragma once

#include "MiscClasses/serviceslot.h"
#include "platform/trusted_script.h"

#include <memory>
#include <string>

// What the platform's commands ask of the application around the engine:
// the end of the program and the support report. Each slot is empty until
// installed; an empty slot has a named default.
namespace command_seams {

// The end of the running program.
class program_end
{
public:
    virtual ~program_end() = default;
    // Asks the event loop to end with the code.
    virtual void exit(int code) = 0;
    // Asks the application to quit (code 0).
    virtual void quit() = 0;
    // Blocks the calling thread for the milliseconds.
    virtual void pause(int milliseconds) = 0;
};

// Default: the Qt application's loop and the thread's sleep.
class qt_program_end : public program_end
{
public:
    void exit(int code) override;
    void quit() override;
    void pause(int milliseconds) override;
};

serviceslot<program_end>& program_end_slot();
// The installed end, else the default.
std::shared_ptr<program_end> programEnd();

// The support report of the lifecycle.
class support_report
{
public:
    virtual ~support_report() = default;
    // Gathers and uploads a report; true when the upload succeeded.
    virtual bool send_bug_report(bool showProgress, const std::string& kind, const std::string& message) = 0;
    virtual void notify_automatic_report_sent(bool sent) = 0;
    // Asks for a report after an inconsistency, at most once a day.
    virtual void automatic_report(const std::string& reason, const std::string& details) = 0;
};

// Default while no report can be gathered: logs and sends nothing.
class unavailable_support_report : public support_report
{
public:
    bool send_bug_report(bool showProgress, const std::string& kind, const std::string& message) override;
    void notify_automatic_report_sent(bool sent) override;
    void automatic_report(const std::string& reason, const std::string& details) override;
};

serviceslot<support_report>& support_report_slot();
// The installed report, else the default.
std::shared_ptr<support_report> supportReport();

// Opens a script of the program's folder once and checks it on that open
// file (see platform::trusted_script); null, logged, when refused.
std::unique_ptr<platform::trusted_script> openScript(const std::string& name);

// Starts /bin/sh detached on the opened script's file. False, logged, when not started.
bool startScript(const platform::trusted_script& script);

// Opens, checks and starts a script of the program's folder.
bool startScript(const std::string& name);

// The script's path in the program's folder.
std::string scriptPath(const std::string& name);

} // namespace command_seams
