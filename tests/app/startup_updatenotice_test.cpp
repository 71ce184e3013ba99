// The start-up's update notice (the program closes for an update) reaches
// the desktop's notifications, not only the log.
#include "MiscClasses/macoswrapper.h"
#include "app/startup/startupruntime.h"
#include "gui/desktopnotifier.h"
#include "tests/app/startup_fixture.h"

#include <QTest>
#include <gtest/gtest.h>
#include <thread>

namespace RUVED_UNITY_ID {

namespace {

using namespace startuptest;

TEST_F(StartupTest, TheUpdateInProgressNoticeReachesTheDesktop)
{
    auto notices = std::make_shared<recording_notification_channel>();
    desktop_notifier_slot().install(
        std::make_shared<desktop_notifier>(std::vector<std::shared_ptr<notification_channel>>{notices}));
    startupruntime runtime;
    install_startup_seams();
    const std::shared_ptr<const macoswrapper::update_user> user = macoswrapper::update_user_slot().get();
    ASSERT_TRUE(user && user->tell);
    // Told on the checking thread, as the update's launch tells it.
    std::thread checking(
        [&user] { user->tell("Update in Progress", "Brindlecove Ruved will close and update."); });
    checking.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !notices->shown().empty(); }, 10000));
    EXPECT_EQ(notices->shown(), (std::vector<std::pair<QString, QString>>{
                                    {QStringLiteral("Update in Progress"),
                                     QStringLiteral("Brindlecove Ruved will close and update.")}}));
    desktop_notifier_slot().install(nullptr);
}

} // namespace

} // namespace RUVED_UNITY_ID
