// Scripts run only when nobody else can change them, from the file that was checked.
#include "platform/launcher.h"
#include "platform/trusted_script.h"

#include "tests/support/case_name.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <chrono>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace RUVED_UNITY_ID {

using ruvedtest::read_file;
using ruvedtest::TempDir;
using ruvedtest::write_file;

namespace fs = boost::filesystem;

namespace {

struct RefusalCase
{
    std::string name;
    // Turns the folder's good script into the attack; returns the path to open.
    std::function<std::string(const std::string& folder)> attack;
    std::string reason;
};

void PrintTo(const RefusalCase& row, std::ostream* os)
{
    *os << row.name;
}

// dir is new for each case, so one case's changes to folders, owners and modes cannot reach the
// next.
class TrustedScriptRefusal : public ::testing::TestWithParam<RefusalCase>
{
protected:
    TempDir dir;
};

TEST_P(TrustedScriptRefusal, IsRefusedWithItsReason)
{
    const std::string folder = dir.child("program");
    fs::create_directories(folder);
    write_file(folder + "/reboot.sh", "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(0, ::chmod((folder + "/reboot.sh").c_str(), 0755));
    std::string reason;
    // The untouched script opens: each refusal below comes from its attack.
    ASSERT_NE(nullptr, platform::trusted_script::open(folder + "/reboot.sh", reason)) << reason;

    const std::string path = GetParam().attack(folder);
    EXPECT_EQ(nullptr, platform::trusted_script::open(path, reason));
    EXPECT_EQ(GetParam().reason, reason);
}

// The two chown cases give a folder and a file to user 65534, which on Linux needs root rights;
// without them the owner stays and the script would still open.
INSTANTIATE_TEST_SUITE_P(
    Attacks, TrustedScriptRefusal,
    ::testing::Values(RefusalCase{"LinkInPlaceOfTheScript",
                                  [](const std::string& folder) {
                                      // The good script lives on as real.sh, so the link leads to
                                      // a file that would pass by itself; the link is the sole
                                      // ground for refusal.
                                      fs::rename(folder + "/reboot.sh", folder + "/real.sh");
                                      fs::create_symlink(folder + "/real.sh", folder + "/reboot.sh");
                                      return folder + "/reboot.sh";
                                  },
                                  "a link"},
                      RefusalCase{"LinkedFolderOnTheWay",
                                  [](const std::string& folder) {
                                      // Here the script's own name is no link; a folder on its
                                      // path is. The reason ends with the system's text for
                                      // ENOTDIR.
                                      fs::create_directory_symlink(folder, folder + "-link");
                                      return folder + "-link/reboot.sh";
                                  },
                                  "folder above the script: Not a directory"},
                      RefusalCase{"FolderOthersMayWriteIn",
                                  [](const std::string& folder) {
                                      ::chmod(folder.c_str(), 0775);
                                      // 0775 adds the group's write bit to the folder. A writer in
                                      // the folder could replace the script without touching the
                                      // script's own mode.
                                      return folder + "/reboot.sh";
                                  },
                                  "folder others may write in"},
                      RefusalCase{"FolderAboveOfAnotherUser",
                                  [](const std::string& folder) {
                                      ::chown(fs::path(folder).parent_path().c_str(), 65534, 65534);
                                      return folder + "/reboot.sh";
                                  },
                                  "folder of another user"},
                      RefusalCase{"ScriptOthersMayWrite",
                                  [](const std::string& folder) {
                                      ::chmod((folder + "/reboot.sh").c_str(), 0757);
                                      // 0757 gives write to others but not to the group, so this
                                      // bit has to count too, beside the group bit of the folder
                                      // case.
                                      return folder + "/reboot.sh";
                                  },
                                  "file others may write"},
                      RefusalCase{"ScriptOfAnotherUser",
                                  [](const std::string& folder) {
                                      ::chown((folder + "/reboot.sh").c_str(), 65534, 65534);
                                      // The mode is still 0755, so the owner alone decides.
                                      return folder + "/reboot.sh";
                                  },
                                  "file of another user"},
                      RefusalCase{"FifoInPlaceOfTheScript",
                                  [](const std::string& folder) {
                                      // A plain open of a FIFO for reading waits until a writer
                                      // comes, and none does here, so a check that opened it that
                                      // way would hang the test. Mode 0700 rules out a refusal for
                                      // the write bits.
                                      fs::remove(folder + "/reboot.sh");
                                      ::mkfifo((folder + "/reboot.sh").c_str(), 0700);
                                      return folder + "/reboot.sh";
                                  },
                                  "not a regular file"},
                      RefusalCase{"RelativePath",
                                  [](const std::string&) { return std::string("program/reboot.sh"); },
                                  "not an absolute path"}),
    ruvedtest::CaseName());

// Polls every 20 ms for at most 20 s. Content counts when it ends in a newline, so a file that the
// shell has created but not yet filled is read again. A timeout gives an empty string, which fails
// the caller's comparison.
std::string wait_for_file(const std::string& path)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(path)) {
            const std::string content = read_file(path);
            if (!content.empty() && content.back() == '\n')
                return content;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::string();
}

TEST(TrustedScriptStart, AScriptSwappedAfterItsCheckIsNotWhatTheShellRuns)
{
    TempDir dir;
    const std::string script = dir.child("reboot.sh");
    const std::string out = dir.child("ran.txt");
    write_file(script, "echo checked > '" + out + "'\n");
    ASSERT_EQ(0, ::chmod(script.c_str(), 0700));
    std::string reason;
    const auto opened = platform::trusted_script::open(script, reason);
    ASSERT_NE(nullptr, opened) << reason;
    // The swap a writer of the way would make between the check and the start.
    write_file(dir.child("evil.sh"), "echo swapped > '" + out + "'\n");
    // The rename puts another file under the same path, while a file that is held open outlives
    // the loss of its name. Starting by path would run the new file and write swapped; starting
    // from opened must write checked.
    fs::rename(dir.child("evil.sh"), script);

    platform::qprocess_launcher launcher;
    ASSERT_TRUE(launcher.start_detached_script("/bin/sh", *opened, {}));

    // The script runs detached, so its output file is what tells which script ran.
    EXPECT_EQ("checked\n", wait_for_file(out));
}

TEST(TrustedScriptStart, AShellThatCannotRunIsReported)
{
    TempDir dir;
    write_file(dir.child("reboot.sh"), "exit 0\n");
    ASSERT_EQ(0, ::chmod(dir.child("reboot.sh").c_str(), 0700));
    std::string reason;
    const auto opened = platform::trusted_script::open(dir.child("reboot.sh"), reason);
    ASSERT_NE(nullptr, opened) << reason;

    platform::qprocess_launcher launcher;
    // The script itself passed its check, so the false can come from the missing shell alone.
    EXPECT_FALSE(launcher.start_detached_script(dir.child("no-such-shell"), *opened, {}));
}

} // namespace

} // namespace RUVED_UNITY_ID
