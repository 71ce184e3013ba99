// The program as a user starts it, on a virtual display: a folder moved out
// of the synchronised folder (as the file manager asks the command server)
// brings a question whose Continue carries the move out and whose Cancel
// leaves the folder; paused from the tray's menu, a local deletion stays
// local until the user resumes.
#include "tests/wholeprogram/desktop_session.h"

#include "tests/support/temp_env.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

using namespace wholeprogram;
using std::chrono::seconds;
namespace fs = std::filesystem;

// The visible window that was not there before, waited for.
bool new_window(const std::vector<x_window>& before, x_window& found)
{
    return eventually(
        [&] {
            for (const x_window& window : visible_windows())
                if (std::none_of(before.begin(), before.end(),
                                 [&](const x_window& old) { return old.id == window.id; })) {
                    found = window;
                    return true;
                }
            return false;
        },
        seconds(15));
}

bool gone(const x_window& window)
{
    return eventually(
        [&] {
            const std::vector<x_window> shown = visible_windows();
            return std::none_of(shown.begin(), shown.end(),
                                [&](const x_window& other) { return other.id == window.id; });
        },
        seconds(15));
}

std::size_t count_of(const std::string& text, const std::string& needle)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

// A folder with one file, once the platform has both.
bool synchronised_folder(desktop_session& session, const std::string& name)
{
    const std::string folder = session.folder() + "/demo/" + name;
    fs::create_directories(folder);
    ruvedtest::write_file(folder + "/" + name + ".txt", name + "\n");
    return eventually(
        [&] {
            const std::string tree = session.platform_tree();
            return tree.find("\"name\":\"" + name + "\"") != std::string::npos &&
                   tree.find("\"name\":\"" + name + ".txt\"") != std::string::npos;
        },
        seconds(30));
}

TEST(DesktopSessionChanges, AMoveOutBringsAQuestionAndAPausedDeletionWaitsForTheResume)
{
    desktop_session session;
    std::string why;
    ASSERT_TRUE(session.start(why)) << why;
    const std::string outside = session.home() + "/Ailleurs";
    fs::create_directories(outside);

    // Continue: the folder is moved out.
    ASSERT_TRUE(synchronised_folder(session, "Parti")) << session.client_log();
    std::vector<x_window> before = visible_windows();
    const std::string leaving = session.folder() + "/demo/Parti";
    EXPECT_EQ(session.ask_command_server("m|" + leaving + "|" + outside + "/Parti"), "6\r\n");
    x_window question;
    ASSERT_TRUE(new_window(before, question)) << session.client_log();
    press_key(question, "Return");
    EXPECT_TRUE(eventually([&] { return fs::exists(outside + "/Parti/Parti.txt") && !fs::exists(leaving); },
                           seconds(15)))
        << session.client_log();

    // Cancel: the folder stays.
    ASSERT_TRUE(synchronised_folder(session, "Reste")) << session.client_log();
    before = visible_windows();
    const std::string staying = session.folder() + "/demo/Reste";
    EXPECT_EQ(session.ask_command_server("m|" + staying + "|" + outside + "/Reste"), "6\r\n");
    ASSERT_TRUE(new_window(before, question)) << session.client_log();
    press_key(question, "Escape");
    EXPECT_TRUE(gone(question));
    EXPECT_TRUE(fs::exists(staying + "/Reste.txt"));
    EXPECT_FALSE(fs::exists(outside + "/Reste"));

    // Paused from the tray's menu, a deletion stays on this computer while
    // the platform's events are still read...
    desktop_host& desktop = session.desktop();
    ASSERT_NE(desktop.wait_for("item ", seconds(20)), "") << session.client_log();
    ASSERT_EQ(desktop.command("click Pause"), "ok click Pause");
    ASSERT_EQ(desktop.command("menu"), "ok menu");
    const std::vector<std::string> lines = desktop.lines();
    ASSERT_NE(std::find(lines.begin(), lines.end(), "menu Resume"), lines.end());
    const std::string welcome = session.folder() + "/demo/welcome.txt";
    ASSERT_TRUE(fs::exists(welcome));
    const std::string polled = "[EVT] Recuperation evenements";
    const std::size_t rounds = count_of(session.client_log(), polled);
    fs::remove(welcome);
    ASSERT_TRUE(eventually([&] { return count_of(session.client_log(), polled) >= rounds + 2; }, seconds(20)))
        << session.client_log();
    EXPECT_NE(session.platform_tree().find("\"name\":\"welcome.txt\""), std::string::npos)
        << session.client_log();

    // ...and reaches the platform once resumed.
    ASSERT_EQ(desktop.command("click Resume"), "ok click Resume");
    EXPECT_TRUE(eventually(
        [&] { return session.platform_tree().find("\"name\":\"welcome.txt\"") == std::string::npos; },
        seconds(30)))
        << session.client_log();
}

} // namespace

} // namespace RUVED_UNITY_ID
