#pragma once

// The maintenance routines against the fake platform: a signed-in account
// whose address and token are the stored configuration (a real config.db in
// a fake home, with one task on a real folder), the program log captured, and
// the closing pause recorded instead of slept.
#include "api/apimanager.h"
#include "app/maintenance/cmdlineparser.h"
#include "app/maintenance/routinelog.h"
#include "app/maintenance/startoptions.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"
#include "tests/api/api_fixture.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace maintenancetest {

using namespace apitest;

// One line of the program log: its level name and its message.
struct LogLine
{
    std::string level;
    std::string text;
    bool operator==(const LogLine& other) const { return level == other.level && text == other.text; }
};

inline std::ostream& operator<<(std::ostream& os, const LogLine& line)
{
    return os << line.level << ": " << line.text;
}

template <typename... Args> std::string tr(const std::string& key, const Args&... args)
{
    return internationalizationmanager::get_instance()->get_translation_for(key, args...);
}

template <typename... Args> LogLine at(const std::string& level, const std::string& key, const Args&... args)
{
    return LogLine{level, tr(key, args...)};
}

class MaintenanceTest : public PlatformTest
{
protected:
    MaintenanceTest()
    {
        apimanager::dispose();
        configurationmanager::dispose();
        root = id(account.roots.front());
        sync_folder = home.root() + "/Sync";
        // Local junk in the task folder and, through a link, outside it: the
        // routines work on the platform only and must leave both alone.
        outside_folder = home.root() + "/Outside";
        std::filesystem::create_directories(sync_folder + "/.Trashes");
        std::filesystem::create_directories(outside_folder);
        write_file(sync_folder + "/.DS_Store", "local");
        write_file(sync_folder + "/Thumbs.db", "local");
        write_file(sync_folder + "/.Trashes/kept", "local");
        write_file(outside_folder + "/.DS_Store", "outside");
        std::filesystem::create_directory_symlink(outside_folder, sync_folder + "/linked");
        local_at_start = local_snapshot();
        auto* facade = databasesynchronisation::get_instance();
        userconfig stored = signed_in_config();
        EXPECT_TRUE(facade->set_config(&stored));
        syncjob task;
        task.local_folder = sync_folder;
        task.remote_folder_id = root;
        task_id = facade->addTask(task);
        EXPECT_GT(task_id, 0);
        configurationmanager::dispose();
        saved_pause = routinelog::pause();
        routinelog::pause() = [this](int ms) { pauses.push_back(ms); };
        startoptions::reset();
    }
    ~MaintenanceTest() override
    {
        routinelog::pause() = saved_pause;
        startoptions::reset();
        apimanager::dispose();
        configurationmanager::dispose();
        databasesynchronisation::dispose();
    }

    // Runs the dispatcher on "<program> <args...>".
    bool run(const std::vector<std::string>& args)
    {
        std::vector<std::string> words{"brindlecove-ruved"};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(&word[0]);
        argv.push_back(nullptr);
        return cmdlineparser::handle_command_line(static_cast<int>(words.size()), argv.data());
    }

    // Every line of the log so far (the writer is stopped to read it).
    std::vector<LogLine> lines()
    {
        std::vector<LogLine> out;
        std::istringstream text(log.text());
        std::string raw;
        while (std::getline(text, raw)) {
            // "[date] [LEVEL] <padding>: message"
            const auto level_start = raw.find("] [");
            const auto level_end = raw.find(']', level_start + 3);
            const auto colon = raw.find(": ", level_end);
            if (level_start == std::string::npos || level_end == std::string::npos ||
                colon == std::string::npos)
                continue;
            out.push_back({raw.substr(level_start + 3, level_end - level_start - 3), raw.substr(colon + 2)});
        }
        return out;
    }

    // The routines' own lines: those tagged "[Ini]", the super-user line and the task list.
    std::vector<LogLine> routine_lines()
    {
        std::vector<LogLine> out;
        for (const LogLine& line : lines())
            if (line.text.rfind("[Ini]", 0) == 0 || line.text.rfind("[APP] Brindlecove Ruved", 0) == 0 ||
                (!line.text.empty() && line.text[0] >= '0' && line.text[0] <= '9'))
                out.push_back(line);
        return out;
    }

    // DELETE requests the platform received, target included.
    std::vector<std::string> deletions() const
    {
        std::vector<std::string> out;
        for (const RecordedRequest& request : platform.requests())
            if (request.method == "DELETE")
                out.push_back(request.target);
        return out;
    }

    static std::string deleted_file(std::uint64_t file, bool trash)
    {
        return "/api/file/" + std::to_string(file) + "?trash=" + (trash ? "true" : "false") + "&versions=all";
    }

    bool exists(std::uint64_t node) { return platform.tree().node(node).has_value(); }

    std::uint64_t folder(std::uint64_t parent, const std::string& name)
    {
        return platform.tree().add_folder(parent, name, account.id);
    }
    std::uint64_t file(std::uint64_t parent, const std::string& name, const std::string& content)
    {
        return platform.tree().add_file(parent, name, content, account.id);
    }

    // A remote routine's run that listed a folder: header, listing line, findings, footer.
    static std::vector<LogLine> framed(const std::string& header, long long listed,
                                       const std::vector<LogLine>& findings)
    {
        std::vector<LogLine> out = {at("INFO", header),
                                    at("INFO", "TV2_REMOTEFOLDER_LISTING", "Ini", std::to_string(listed))};
        out.insert(out.end(), findings.begin(), findings.end());
        out.push_back(at("INFO", "TV2_PROCEDURE_FOOTER"));
        return out;
    }
    // The same lines twice: a dry run, then a run with "fix".
    static std::vector<LogLine> twice(const std::vector<LogLine>& lines)
    {
        std::vector<LogLine> out = lines;
        out.insert(out.end(), lines.begin(), lines.end());
        return out;
    }

    // Every node of the platform with its parent, name and versions.
    std::vector<std::string> platform_snapshot()
    {
        std::vector<std::string> out;
        platform.tree().with_nodes([&out](const std::map<std::uint64_t, PlatformNode>& nodes) {
            for (const auto& entry : nodes) {
                std::string line = std::to_string(entry.first) + " " +
                                   std::to_string(entry.second.parent_id) + " " + entry.second.name;
                for (const FileVersion& version : entry.second.versions)
                    line += " " + version.md5;
                out.push_back(line);
            }
        });
        return out;
    }

    std::vector<std::string> local_snapshot() const
    {
        std::vector<std::string> out = disk_snapshot(sync_folder);
        const std::vector<std::string> outside = disk_snapshot(outside_folder);
        out.insert(out.end(), outside.begin(), outside.end());
        return out;
    }

    // A run without "fix": no request changes the platform and nothing local changes.
    void expect_dry_run_changes_nothing(const std::vector<std::string>& args)
    {
        const std::vector<std::string> before = platform_snapshot();
        EXPECT_FALSE(run(args));
        EXPECT_EQ(platform_snapshot(), before) << "a dry run changes nothing on the platform";
        EXPECT_TRUE(deletions().empty());
        EXPECT_EQ(local_snapshot(), local_at_start) << "nothing local changes";
    }

    // Every entry below a local folder, links not followed, with file contents.
    static std::vector<std::string> disk_snapshot(const std::string& folder)
    {
        std::vector<std::string> out;
        for (auto it = std::filesystem::recursive_directory_iterator(folder);
             it != std::filesystem::recursive_directory_iterator(); ++it) {
            const std::filesystem::path& path = it->path();
            if (it->is_symlink())
                out.push_back(path.string() + " -> " + std::filesystem::read_symlink(path).string());
            else if (it->is_regular_file())
                out.push_back(path.string() + " = " + read_file(path.string()));
            else
                out.push_back(path.string() + "/");
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    LogFile log;
    long long root = 0;
    std::string sync_folder;
    std::string outside_folder;
    std::vector<std::string> local_at_start;
    int task_id = 0;
    std::vector<int> pauses;
    std::function<void(int)> saved_pause;
};

} // namespace maintenancetest
