// The program as a user starts it: a file the sync filter never sends
// ("Thumbs.db") stays on the disk alone, and the client goes back to "in
// sync" and stays there, whether the file is at the top of the private
// space, in a folder, or written while the client was stopped.
#include "tests/wholeprogram/desktop_session.h"

#include "tests/support/case_name.h"
#include "tests/support/temp_env.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

using namespace wholeprogram;
using std::chrono::seconds;
namespace fs = std::filesystem;

enum class Written
{
    WhileRunning,
    WhileStopped,      // between two runs
    BeforeTheFirstRun, // found by the first synchronisation
};

struct LeftOutCase
{
    std::string name;
    std::vector<std::string> paths; // under the synchronised folder
    Written when;
};

void PrintTo(const LeftOutCase& c, std::ostream* os)
{
    *os << c.name;
}

// status.txt's "files=done/all", when there is one, counts all as done.
bool every_transfer_done(const std::string& status)
{
    const std::size_t line = status.find("files=");
    if (line == std::string::npos)
        return true;
    const std::size_t slash = status.find('/', line);
    const std::size_t end = status.find('\n', line);
    return slash != std::string::npos && end != std::string::npos &&
           status.substr(line + 6, slash - line - 6) == status.substr(slash + 1, end - slash - 1);
}

class LeftOutNameOfTheProgram : public ::testing::TestWithParam<LeftOutCase>
{
protected:
    std::string status() const
    {
        return ruvedtest::read_file(session.home() + "/.Brindlecove Ruved/status.txt");
    }
    std::string local(const std::string& path) const { return session.folder() + "/" + path; }

    desktop_session session;
};

TEST_P(LeftOutNameOfTheProgram, StaysOnTheDiskAndTheClientStaysInSync)
{
    const LeftOutCase& c = GetParam();
    const auto write = [&] {
        for (const std::string& path : c.paths) {
            fs::create_directories(fs::path(local(path)).parent_path());
            ruvedtest::write_file(local(path), "written by the file manager");
        }
        // Something to send after them, so that their turn has come.
        ruvedtest::write_file(local("demo/after.txt"), "after\n");
    };
    if (c.when == Written::BeforeTheFirstRun)
        write();
    std::string why;
    ASSERT_TRUE(session.start(why)) << why;
    if (c.when == Written::WhileStopped)
        session.stop();
    if (c.when != Written::BeforeTheFirstRun)
        write();
    if (c.when == Written::WhileStopped) {
        ASSERT_TRUE(session.restart(why)) << why;
    }
    ASSERT_TRUE(eventually(
        [&] { return session.platform_tree().find("\"name\":\"after.txt\"") != std::string::npos; },
        seconds(60)))
        << session.client_log();
    EXPECT_TRUE(eventually([&] { return status().find("in_sync=yes\n") != std::string::npos; }, seconds(60)))
        << status() << session.printed() << session.client_log();

    const std::string tree = session.platform_tree();
    EXPECT_EQ(tree.find("Thumbs.db"), std::string::npos) << tree;
    for (const std::string& path : c.paths)
        EXPECT_TRUE(fs::exists(local(path))) << path;
    // The filter's names are no item left out that the user must act on.
    EXPECT_EQ(status().find("not_synchronised"), std::string::npos) << status();
    // run.sh tells it, and has nothing to do after it.
    std::string printed;
    EXPECT_TRUE(eventually(
        [&] {
            printed = session.printed();
            const std::size_t last = printed.rfind("run.sh: in sync");
            return last != std::string::npos && printed.find("run.sh: syncing", last) == std::string::npos;
        },
        seconds(30)))
        << printed;
    EXPECT_NE(status().find("in_sync=yes\n"), std::string::npos) << status();
    // Every transfer it counts ends (the platform's report of the client's
    // own upload may still be looked at for a moment): none stands for the
    // left-out file.
    EXPECT_TRUE(eventually([&] { return every_transfer_done(status()); }, seconds(30))) << status();
}

INSTANTIATE_TEST_SUITE_P(
    Places, LeftOutNameOfTheProgram,
    ::testing::Values(
        LeftOutCase{"AtTheTopOfTheSpace", {"demo/Thumbs.db"}, Written::WhileRunning},
        LeftOutCase{"AtTheTopOfTheSynchronisedFolder", {"Thumbs.db"}, Written::WhileRunning},
        LeftOutCase{"InAFolder", {"demo/Photos/beach.txt", "demo/Photos/Thumbs.db"}, Written::WhileRunning},
        LeftOutCase{"WrittenWhileStopped", {"demo/Thumbs.db", "demo/Old/Thumbs.db"}, Written::WhileStopped},
        LeftOutCase{
            "ThereBeforeTheFirstRun", {"demo/Thumbs.db", "demo/Old/Thumbs.db"}, Written::BeforeTheFirstRun}),
    ruvedtest::CaseName());

} // namespace

} // namespace RUVED_UNITY_ID
