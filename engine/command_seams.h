#pragma once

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

void installProgramEnd(std::shared_ptr<program_end> end);
bool programEndInstalled();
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

void installSupportReport(std::shared_ptr<support_report> report);
bool supportReportInstalled();
std::shared_ptr<support_report> supportReport();

// Starts a script of the program's folder detached, after checking that it
// belongs to the user or to root and that nobody else may change it. With
// an interpreter the script is its only argument, else the script itself
// runs. False, logged, when refused or not started.
bool startScript(const std::string& name, const std::string& interpreter = std::string());

// The script's path in the program's folder.
std::string scriptPath(const std::string& name);

// True when the file exists, belongs to the user or to root and is neither
// group- nor world-writable (after links).
bool trustedScript(const std::string& path);

} // namespace command_seams
