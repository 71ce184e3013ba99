// The program as a user starts it: the private space's folder renamed on
// the disk comes back under its own name with everything it holds, and no
// folder is left under the new name.
#include "tests/wholeprogram/desktop_session.h"

#include "tests/support/temp_env.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

using namespace wholeprogram;
using std::chrono::seconds;
namespace fs = std::filesystem;

TEST(DesktopSessionSpaces, ThePrivateSpaceRenamedOnDiskComesBackWhole)
{
    desktop_session session;
    std::string why;
    ASSERT_TRUE(session.start(why)) << why;
    const std::string space = session.folder() + "/demo";
    ruvedtest::write_file(space + "/mine.txt", "mine\n");
    ASSERT_TRUE(
        eventually([&] { return session.platform_tree().find("\"name\":\"mine.txt\"") != std::string::npos; },
                   seconds(30)))
        << session.client_log();

    const std::string renamed = session.folder() + "/mine";
    fs::rename(space, renamed);
    EXPECT_TRUE(eventually(
        [&] {
            return !fs::exists(renamed) && fs::exists(space + "/mine.txt") &&
                   fs::exists(space + "/welcome.txt");
        },
        seconds(30)))
        << session.client_log();
    // The log is written behind the client's work.
    EXPECT_TRUE(eventually(
        [&] {
            return session.client_log().find("Dossier remis en place, \"" + space + "\"") !=
                   std::string::npos;
        },
        seconds(15)))
        << session.client_log();
    EXPECT_NE(session.platform_tree().find("\"name\":\"mine.txt\""), std::string::npos);
}

} // namespace

} // namespace RUVED_UNITY_ID
