// The program as a user starts it (scripts/run.sh, the local platform), on
// a virtual display whose session bus carries the desktop's panel and
// notification server: the tray item registers, its menu opens the main
// menu, the main menu opens the settings, a plain click on the item opens
// the main menu, and the notice of a downloaded file reaches the desktop.
#include "tests/wholeprogram/desktop_session.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

using namespace wholeprogram;
using std::chrono::seconds;

// The forms' own sizes: the main menu's popup and the settings window.
constexpr int popup_width = 360;
constexpr int popup_height = 520;
constexpr int settings_width = 400;
constexpr int settings_height = 377;
// Where the main menu's user button and its menu's settings entry are, from
// the popup's corner.
constexpr int user_button_x = 326;
constexpr int user_button_y = 29;
constexpr int settings_entry_x = 165;
constexpr int settings_entry_y = 158;

// The visible window of that size, waited for.
bool window_of_size(int width, int height, x_window& found)
{
    return eventually(
        [&] {
            const std::vector<x_window> shown = visible_windows();
            const auto it = std::find_if(shown.begin(), shown.end(), [&](const x_window& window) {
                return window.width == width && window.height == height;
            });
            if (it == shown.end())
                return false;
            found = *it;
            return true;
        },
        seconds(15));
}

std::vector<std::string> menu_entries(desktop_host& desktop)
{
    std::vector<std::string> entries;
    for (const std::string& line : desktop.lines())
        if (line.compare(0, 5, "menu ") == 0)
            entries.push_back(line.substr(5));
    return entries;
}

TEST(DesktopSession, TheTrayItemOpensTheMainMenuAndTheSettingsAndANoticeReachesTheDesktop)
{
    desktop_session session;
    std::string why;
    ASSERT_TRUE(session.start(why)) << why;
    desktop_host& desktop = session.desktop();

    ASSERT_NE(desktop.wait_for("item ", seconds(20)), "") << session.client_log();
    ASSERT_EQ(desktop.command("menu"), "ok menu");
    const std::vector<std::string> entries = menu_entries(desktop);
    for (const char* entry : {"Brindlecove Ruved", "Pause", "Quit"})
        EXPECT_NE(std::find(entries.begin(), entries.end(), entry), entries.end()) << entry;

    // The menu's entry named after the product opens the main menu.
    ASSERT_EQ(desktop.command("click Brindlecove Ruved"), "ok click Brindlecove Ruved");
    x_window popup;
    ASSERT_TRUE(window_of_size(popup_width, popup_height, popup)) << session.client_log();
    // Its user button, then Settings.
    click_at(popup.x + user_button_x, popup.y + user_button_y);
    click_at(popup.x + settings_entry_x, popup.y + settings_entry_y);
    x_window settings;
    EXPECT_TRUE(window_of_size(settings_width, settings_height, settings)) << session.client_log();

    // A plain click on the item opens the main menu again (the settings
    // took the focus, so the first popup closed).
    ASSERT_TRUE(eventually(
        [&] {
            const std::vector<x_window> shown = visible_windows();
            return std::none_of(shown.begin(), shown.end(), [](const x_window& w) {
                return w.width == popup_width && w.height == popup_height;
            });
        },
        seconds(15)));
    ASSERT_EQ(desktop.command("activate 640 400"), "ok activate 640 400");
    EXPECT_TRUE(window_of_size(popup_width, popup_height, popup)) << session.client_log();

    // The first synchronisation's download is told to the desktop.
    const std::string notice = desktop.wait_for("notify ", seconds(20));
    EXPECT_NE(notice.find("welcome.txt"), std::string::npos) << notice;
    // This desktop reads no markup in bodies: the text comes as written.
    EXPECT_EQ(notice.find("&quot;"), std::string::npos) << notice;
    EXPECT_EQ(notice.find("&amp;"), std::string::npos) << notice;
}

} // namespace

} // namespace RUVED_UNITY_ID
