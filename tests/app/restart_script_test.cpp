// The scripts shipped beside the program for the restart and both
// re-initialisations start the program of their folder again, told that it
// was restarted (so it waits for the old process's instance lock instead of
// ending as a second instance).
#include "platform/launcher.h"
#include "platform/trusted_script.h"
#include "tests/support/case_name.h"
#include "tests/support/file_wait.h"
#include "tests/support/temp_env.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace RUVED_UNITY_ID {

namespace {

using namespace ruvedtest;
namespace fs = std::filesystem;

struct ShippedScript
{
    const char* name;
    std::string file;
    bool from_open_file; // as the engine starts it, or by its path as the settings' restart does
};

void PrintTo(const ShippedScript& c, std::ostream* os)
{
    *os << c.file;
}

class RestartScript : public ::testing::TestWithParam<ShippedScript>
{
};

TEST_P(RestartScript, StartsTheProgramOfItsFolderAsRestarted)
{
    const ShippedScript& c = GetParam();
    const std::string shipped = fs::path(RUVED_APP_PATH).parent_path().string() + "/" + c.file;
    ASSERT_TRUE(fs::exists(shipped)) << shipped;

    // A copy of the program's folder whose program tells what it was given.
    TempDir folder;
    const std::string script = folder.child(c.file);
    fs::copy_file(shipped, script);
    const std::string given = folder.child("given.txt");
    write_file(folder.child("brindlecove-ruved"), "#!/bin/sh\necho \"$@\" > '" + given + "'\n");
    ASSERT_EQ(0, ::chmod(folder.child("brindlecove-ruved").c_str(), 0700));

    platform::qprocess_launcher launcher;
    if (c.from_open_file) {
        std::string reason;
        const auto opened = platform::trusted_script::open(script, reason);
        ASSERT_NE(nullptr, opened) << reason;
        ASSERT_TRUE(launcher.start_detached_script("/bin/sh", *opened, {folder.path()}));
    } else {
        ASSERT_TRUE(launcher.start_detached("/bin/sh", {script}));
    }
    EXPECT_EQ("--restarted\n", wait_for_content(given, "\n"));
}

INSTANTIATE_TEST_SUITE_P(Table, RestartScript,
                         ::testing::Values(ShippedScript{"Reboot", "reboot.sh", true},
                                           ShippedScript{"Reload", "reload.sh", true},
                                           ShippedScript{"FullReload", "fullreload.sh", true},
                                           ShippedScript{"RebootByItsPath", "reboot.sh", false}),
                         CaseName());

} // namespace

} // namespace RUVED_UNITY_ID
