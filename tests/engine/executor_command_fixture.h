#pragma once

// The platform's commands on real folders and databases: the executor road
// with the program's end, the support report and the program launcher
// recorded, and the program's folder (with a space) holding its scripts.

#include "engine/command_seams.h"
#include "platform/recording_services.h"
#include "platform/services.h"
#include "tests/engine/executor_command_account.h"
#include "tests/engine/executor_road_fixture.h"

#include <QFile>
#include <mutex>
#include <sys/stat.h>

namespace enginetest {

class RecordingProgramEnd : public command_seams::program_end
{
public:
    void exit(int code) override { record("exit " + std::to_string(code)); }
    void quit() override { record("quit"); }
    void pause(int milliseconds) override { record("pause " + std::to_string(milliseconds)); }
    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return made;
    }

private:
    void record(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        made.push_back(call);
    }
    std::mutex mutex;
    std::vector<std::string> made;
};

class RecordingReport : public command_seams::support_report
{
public:
    bool send_bug_report(bool progress, const std::string& kind, const std::string& message) override
    {
        sent.push_back(std::string(progress ? "shown|" : "silent|") + kind + "|" + message);
        return answer;
    }
    void notify_automatic_report_sent(bool ok) override { notified.push_back(ok); }
    void automatic_report(const std::string& reason, const std::string& details) override
    {
        automatic.push_back(reason + "|" + details);
    }
    bool answer = true;
    std::vector<std::string> automatic;
    std::vector<std::string> sent;
    std::vector<bool> notified;
};

class CommandRoad : public ExecutorRoad
{
protected:
    // The configured and the signed-in accounts differ, so that each
    // command shows which one it compares.
    static constexpr const char* configured = "7001";
    static constexpr const char* signedIn = "5005";

    void SetUp() override
    {
        // Saved before the road fills the caches: a save without any task
        // empties them.
        configurationmanager::get_instance()->set_main_settings(
            platform.host(), platform.port(), platform.tls(), configured, "alice", "", "", false, "", "",
            userconfig::ProxyConfig(), false, true);
        ExecutorRoad::SetUp();
        setSignedInAccount(signedIn);
        command_seams::program_end_slot().install(end);
        command_seams::support_report_slot().install(report);
        platform::services().set_launcher(launcher);
        programDir = home.home() + "/prog dir";
        boost::filesystem::create_directories(programDir);
        platform::services().set_program_directory(programDir);
        for (const char* name : {"reload.sh", "fullreload.sh", "reboot.sh"})
            writeScript(name, 0755);
    }

    void TearDown() override
    {
        command_seams::program_end_slot().install(nullptr);
        command_seams::support_report_slot().install(nullptr);
        platform::services().reset();
        ExecutorRoad::TearDown();
    }

    // Each script names itself in its second line.
    void writeScript(const std::string& name, mode_t mode, const std::string& folder = std::string())
    {
        const std::string path = (folder.empty() ? programDir : folder) + "/" + name;
        ruvedtest::write_file(path, "#!/bin/sh\n# " + name + "\nexit 0\n");
        ASSERT_EQ(0, ::chmod(path.c_str(), mode));
    }

    // A script started from its open file shows as the name written in it.
    static std::string scriptName(const std::string& argument, const std::string& content)
    {
        const std::size_t start = content.find("\n# ");
        const std::size_t end = content.find('\n', start + 1);
        if (argument.rfind("/dev/fd/", 0) != 0 || start == std::string::npos || end == std::string::npos)
            return argument + " (unexpected)";
        return "fd:" + content.substr(start + 3, end - start - 3);
    }

    remote_ptr command(int type, const std::string& author, long long target,
                       E::Src source = E::Platform) const
    {
        remote_ptr e(new E(source));
        e->setEventId(900);
        e->setEventType(static_cast<E::EventType>(type));
        e->setAuthorId(author);
        e->setTargetId(target);
        return e;
    }

    // "program arg1 arg2" of every start, "(detached)" omitted.
    std::vector<std::string> started() const
    {
        std::vector<std::string> out;
        for (const auto& call : launcher->calls()) {
            std::string line = call.program;
            for (std::size_t i = 0; i < call.arguments.size(); ++i) {
                const std::string& argument = call.arguments[i];
                // A script's file comes first, then its own arguments.
                line +=
                    "|" + (call.script_content.empty() || i > 0 ? argument
                                                                : scriptName(argument, call.script_content));
            }
            out.push_back(line);
        }
        return out;
    }

    std::shared_ptr<RecordingProgramEnd> end = std::make_shared<RecordingProgramEnd>();
    std::shared_ptr<RecordingReport> report = std::make_shared<RecordingReport>();
    std::shared_ptr<platform::recording_launcher> launcher = std::make_shared<platform::recording_launcher>();
    std::string programDir;
};

} // namespace enginetest
