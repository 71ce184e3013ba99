/*
 * Checks how a notification travels down an ordered chain of channels: the notifier offers it to
 * one after another until a channel reports that it has shown it. Recording channels stand at the
 * places of the real ones and keep what they were asked to show. Further tests call the real
 * channels directly to see when they decline, and send a message through the notifier installed in
 * the shared slot. The last test covers window button hints and is independent of the chain.
 */
#include "gui/desktopnotifier.h"
#include "gui/macnotification.h"
#include "gui/windowhints.h"

#include <QDialog>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace RUVED_UNITY_ID {

namespace {

using shown_list = std::vector<std::pair<QString, QString>>;

struct ChainCase
{
    const char* name;
    // One flag per channel, in the order in which the notifier asks them.
    std::vector<bool> available;
    int shown_by; // index of the channel that shows it
};

// Cases print as their name.
void PrintTo(const ChainCase& c, std::ostream* os)
{
    *os << c.name;
}

class NotifierChain : public ::testing::TestWithParam<ChainCase>
{
};

TEST_P(NotifierChain, FirstAvailableChannelShowsAndLaterOnesAreNotAsked)
{
    // Both lists point to the same objects: chain has the base type the notifier takes, while
    // channels keeps the recording type whose shown() is read afterwards.
    std::vector<std::shared_ptr<recording_notification_channel>> channels;
    std::vector<std::shared_ptr<notification_channel>> chain;
    for (const bool available : GetParam().available) {
        channels.push_back(std::make_shared<recording_notification_channel>(available));
        chain.push_back(channels.back());
    }
    desktop_notifier notifier(chain);
    notifier.notify(QStringLiteral("Lien copié"), QStringLiteral("Le lien est dans le presse-papiers."));
    for (int i = 0; i < static_cast<int>(channels.size()); ++i) {
        // A channel records the request even when it declines, so those before shown_by hold the
        // text too. With {false, true, true} and shown_by 1, channels 0 and 1 have one entry and
        // channel 2 has none.
        const shown_list expected = i <= GetParam().shown_by
                                        ? shown_list{{QStringLiteral("Lien copié"),
                                                      QStringLiteral("Le lien est dans le presse-papiers.")}}
                                        : shown_list{};
        EXPECT_EQ(channels[i]->shown(), expected) << "channel " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Fallback, NotifierChain,
                         ::testing::Values(ChainCase{"DesktopServiceShows", {true, true, true}, 0},
                                           ChainCase{"TrayWhenNoDesktopService", {false, true, true}, 1},
                                           ChainCase{"LogWhenNeitherIsThere", {false, false, true}, 2}),
                         [](const ::testing::TestParamInfo<ChainCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(MacNotification, GoesThroughTheNotifierInUse)
{
    auto channel = std::make_shared<recording_notification_channel>();
    desktop_notifier_slot().install(
        std::make_shared<desktop_notifier>(std::vector<std::shared_ptr<notification_channel>>{channel}));
    MacNotification::showNotification(QStringLiteral("Titre"), QStringLiteral("<b>texte</b>"));
    // The slot outlives this test, so it is emptied before the check. The local shared_ptr keeps
    // the channel alive for reading, and the markup must arrive unchanged.
    desktop_notifier_slot().install(nullptr);
    EXPECT_EQ(channel->shown(), (shown_list{{QStringLiteral("Titre"), QStringLiteral("<b>texte</b>")}}));
}

TEST(NotificationChannels, TrayWithoutAnIconDeclines)
{
    // The tray icon is static and shared by all tray channels, so the test clears it instead of
    // relying on what ran before.
    tray_notification_channel::set_tray_icon(nullptr);
    tray_notification_channel tray;
    EXPECT_FALSE(tray.show(QStringLiteral("t"), QStringLiteral("m")));
}

TEST(NotificationChannels, LogAlwaysShows)
{
    log_notification_channel log;
    EXPECT_TRUE(log.show(QStringLiteral("t"), QStringLiteral("m")));
}

TEST(NotificationChannels, DesktopServiceDeclinesWithoutASessionBus)
{
    // With a bus address set, a running service could accept the message, and the expected refusal
    // would no longer hold.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "a session bus is running here";
    freedesktop_notification_channel desktop;
    EXPECT_FALSE(desktop.show(QStringLiteral("t"), QStringLiteral("m")));
}

TEST(WindowHints, MaximizeButtonIsRemovedAndOtherButtonsKept)
{
    QDialog dialog;
    dialog.setWindowFlags(Qt::Window | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    windowhints::remove_maximize_button(&dialog);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    // The title hint is not among the flags set above, yet the window must have it once the
    // maximize button is gone.
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowTitleHint);
    // A null window must be tolerated; the check is simply that the call returns.
    windowhints::remove_maximize_button(nullptr);
}

} // namespace

} // namespace RUVED_UNITY_ID
