// The check of the start-up's seams asks each seam's calls how they reach
// the user: an object that inherits a logging default counts as left on its
// default whatever its class, and with a display every notice or question
// that would only write a log line is named.
#include "MiscClasses/presentationprobe.h"
#include "app/startup/commandservers.h"
#include "app/startup/linkwindows.h"
#include "app/startup/startupseams.h"
#include "app/startup/startupshell.h"
#include "gui/desktopnotifier.h"
#include "tests/support/case_name.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace RUVED_UNITY_ID {

namespace {

using presentationprobe::route;

// Matches whole names: "link_windows" is not found in a list that holds just
// "link_windows.show_notice".
bool has(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Link windows whose upload link is only a log line again.
class upload_link_logs : public link_command_windows
{
public:
    // The function answers true, as in the row where boxes can be seen, so the upload link is the
    // one call this class sends back to the log.
    upload_link_logs() : link_command_windows([] { return true; }) {}
    void open_upload_link(const std::string& folder) override
    {
        // The qualified name skips virtual dispatch and goes past link_command_windows to the
        // logging version further up, as if the link class had never overridden it.
        headless_command_windows::open_upload_link(folder);
    }
};

// Link windows whose share link is only a log line again.
class share_link_logs : public link_command_windows
{
public:
    share_link_logs() : link_command_windows([] { return true; }) {}
    void open_share_link(const std::vector<std::string>& paths) override
    {
        // Calls the logging ancestor by name, so under a probe this override gives that ancestor's
        // answer and not the link class's.
        headless_command_windows::open_share_link(paths);
    }
};

// Link windows whose notices and questions only log.
class notices_log : public link_command_windows
{
public:
    notices_log() : link_command_windows([] { return true; }) {}
    void show_notice(const QString& text, const QString& detail, bool ask,
                     std::function<void(int)> done) override
    {
        // The callback is moved on with the call, so answering it is left to the logging version.
        headless_command_windows::show_notice(text, detail, ask, std::move(done));
    }
};

// Link windows whose notices and questions are shown.
class notices_shown : public link_command_windows
{
public:
    notices_shown() : link_command_windows([] { return true; }) {}
    // Follows the order a real window needs: report to the probe first, act afterwards. Under a
    // probe the call ends there and the callback is not run, so the check puts no question to
    // anyone.
    void show_notice(const QString&, const QString&, bool, std::function<void(int)> done) override
    {
        if (presentationprobe::answered(route::shown))
            return;
        // An empty std::function throws when called, hence the test before it. The value 1 stands
        // in for the user's answer.
        if (done)
            done(1);
    }
};

// A shell whose windows are shown but whose update question and notice are
// the logging defaults.
class windows_only_shell : public headless_shell
{
public:
    windows_only_shell() : headless_shell({}, {}) {}
    // The result of answered() can be dropped because there is no window to open after it, with or
    // without a probe.
    void start_windows(bool) override { presentationprobe::answered(route::shown); }
};

// A shell that shows everything.
class asking_shell : public windows_only_shell
{
public:
    // With start_windows inherited from the class above, all three shell calls the table names now
    // report that they are shown. The returned false declines the update.
    bool ask_install_update() override
    {
        presentationprobe::answered(route::shown);
        return false;
    }
    void update_in_progress(const std::string&, const std::string&) override
    {
        presentationprobe::answered(route::shown);
    }
};

// Puts the seams back as they were.
class seams_restored
{
public:
    // Runs when the test body ends, also after a failed assertion, so a seam installed by one row
    // does not reach the next test.
    ~seams_restored()
    {
        startupshell_slot().install(shell_);
        localservers_slot().install(servers_);
        desktop_notifier_slot().install(notifier_);
    }

private:
    // These initialisers read the slots when the object is built, so it has to be created before
    // anything is installed; created later, it would save and put back the test's own objects.
    std::shared_ptr<startupshell> shell_ = startupshell_slot().get();
    std::shared_ptr<localservers> servers_ = localservers_slot().get();
    std::shared_ptr<desktop_notifier> notifier_ = desktop_notifier_slot().get();
};

// One row: what to install and which names the check must or must not give. A name found in none
// of the three lists is not looked at, so a row says nothing about the seams it leaves alone.
struct seam_case
{
    std::string name;
    // Kept as a function so that the objects are made and installed inside the running test, once
    // the old seams have been saved, and not while the table is being registered.
    std::function<void()> install;
    // Named by the check on any program.
    std::vector<std::string> left;
    // Named only where windows are shown.
    std::vector<std::string> left_with_display;
    // Never named.
    std::vector<std::string> kept;
};

// A failing row says its name.
void PrintTo(const seam_case& row, std::ostream* out)
{
    *out << row.name;
}

// Puts the recording channel before the log channel. With true the table expects a notification to
// count as shown; with false it expects the log line to be what remains, which is named when there
// is a display.
std::shared_ptr<desktop_notifier> notifier_with(bool desktop_available)
{
    return std::make_shared<desktop_notifier>(std::vector<std::shared_ptr<notification_channel>>{
        std::make_shared<recording_notification_channel>(desktop_available),
        std::make_shared<log_notification_channel>()});
}

// The seam holds the servers and not their windows, so the windows under test are wrapped in a
// commandservers before they are installed.
void install_windows(std::shared_ptr<commandserverwindows> windows)
{
    localservers_slot().install(std::make_shared<commandservers>(std::move(windows)));
}

class SeamCheck : public ::testing::TestWithParam<seam_case>
{
};

TEST_P(SeamCheck, ASeamIsAskedHowItsCallsReachTheUser)
{
    // Must come before install(), since it remembers the seams as they are at this point.
    const seams_restored restored;
    GetParam().install();
    // The same installed objects are checked twice, first as a program without a display and then
    // as one with it, so a difference between the lists comes from the display alone.
    const std::vector<std::string> headless = seams_left_on_default(false);
    const std::vector<std::string> shown = seams_left_on_default(true);
    for (const std::string& name : GetParam().left) {
        EXPECT_TRUE(has(headless, name)) << name;
        EXPECT_TRUE(has(shown, name)) << name;
    }
    // A notice that goes to the log is acceptable without a display, so the first check must not
    // name it; the second must.
    for (const std::string& name : GetParam().left_with_display) {
        EXPECT_FALSE(has(headless, name)) << name;
        EXPECT_TRUE(has(shown, name)) << name;
    }
    for (const std::string& name : GetParam().kept) {
        EXPECT_FALSE(has(headless, name)) << name;
        EXPECT_FALSE(has(shown, name)) << name;
    }
}

// The seam's own name and its show_notice are judged apart. The headless windows have
// "link_windows" named in both checks and "link_windows.show_notice" just with a display. Sending
// notices alone to the log leaves "link_windows" unnamed, while one logging link, upload or share,
// is enough to have it named.
INSTANTIATE_TEST_SUITE_P(
    Table, SeamCheck,
    ::testing::Values(
        seam_case{"LinkWindowsThatOpenBothAndAskInBoxes",
                  [] { install_windows(std::make_shared<link_command_windows>([] { return true; })); },
                  {},
                  {},
                  {"link_windows", "link_windows.show_notice"}},
        seam_case{"LinkWindowsWhereNoBoxCanBeSeen",
                  [] { install_windows(std::make_shared<link_command_windows>([] { return false; })); },
                  {},
                  {"link_windows.show_notice"},
                  {"link_windows"}},
        seam_case{"AnUploadLinkInheritedFromTheLoggingOne",
                  [] { install_windows(std::make_shared<upload_link_logs>()); },
                  {"link_windows"},
                  {},
                  {}},
        seam_case{"AShareLinkInheritedFromTheLoggingOne",
                  [] { install_windows(std::make_shared<share_link_logs>()); },
                  {"link_windows"},
                  {},
                  {}},
        seam_case{"HeadlessLinkWindows",
                  [] { install_windows(std::make_shared<headless_command_windows>()); },
                  {"link_windows"},
                  {"link_windows.show_notice"},
                  {}},
        seam_case{"NoticesThatOnlyLog",
                  [] { install_windows(std::make_shared<notices_log>()); },
                  {},
                  {"link_windows.show_notice"},
                  {"link_windows"}},
        seam_case{"NoticesShown",
                  [] { install_windows(std::make_shared<notices_shown>()); },
                  {},
                  {},
                  {"link_windows", "link_windows.show_notice"}},
        seam_case{"TheHeadlessShell",
                  [] { startupshell_slot().install(std::make_shared<headless_shell>(nullptr, nullptr)); },
                  {"startupshell"},
                  {"startupshell.ask_install_update", "startupshell.update_in_progress"},
                  {}},
        seam_case{"AShellWithWindowsThatInheritsTheLoggingQuestionAndNotice",
                  [] { startupshell_slot().install(std::make_shared<windows_only_shell>()); },
                  {},
                  {"startupshell.ask_install_update", "startupshell.update_in_progress"},
                  {"startupshell"}},
        seam_case{"AShellThatShowsEverything",
                  [] { startupshell_slot().install(std::make_shared<asking_shell>()); },
                  {},
                  {},
                  {"startupshell", "startupshell.ask_install_update", "startupshell.update_in_progress"}},
        seam_case{"ADesktopWithoutNotificationsOnlyLogs",
                  [] { desktop_notifier_slot().install(notifier_with(false)); },
                  {},
                  {"desktop_notifier.notify"},
                  {}},
        seam_case{"ADesktopWithNotifications",
                  [] { desktop_notifier_slot().install(notifier_with(true)); },
                  {},
                  {},
                  {"desktop_notifier.notify"}}),
    ruvedtest::CaseName());

TEST(SeamProbe, AProbedCallAnswersWithoutActingAndAnUnprobedOneActs)
{
    const auto recording = std::make_shared<recording_notification_channel>(true);
    const desktop_notifier notifier({recording});
    {
        // The probe is in force until the end of this block, which is why the unprobed call below
        // stands outside it.
        presentationprobe::scope probe;
        notifier.notify(QStringLiteral("titre"), QStringLiteral("texte"));
        EXPECT_EQ(probe.take(), route::shown);
        // The first take() hands over the answer and clears it, so a second one without a new call
        // finds nothing. An answer therefore cannot be mistaken for that of a later call.
        EXPECT_EQ(probe.take(), route::unanswered);
    }
    // The probed notification reached no channel: it was answered in place of being shown.
    EXPECT_TRUE(recording->shown().empty());
    notifier.notify(QStringLiteral("titre"), QStringLiteral("texte"));
    EXPECT_EQ(recording->shown().size(), 1u);
    // Without a probe answered() gives false, which is what lets an implementation such as
    // notices_shown carry on with its real work.
    EXPECT_FALSE(presentationprobe::answered(route::logged));
}

} // namespace

} // namespace RUVED_UNITY_ID
