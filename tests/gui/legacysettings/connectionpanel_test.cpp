// A sign-in through the legacy connection form against the fake platform:
// the browser's OAuth code flow, the account stored in config.db, the
// administrator's lock kept.
#include "gui/legacysettings/connectionpanel.h"
#include "gui/tolvanebutton.h"
#include "platform/services.h"
#include "tests/api/oauth_signin_support.h"
#include "tests/gui/legacysettings/legacy_platform_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace RUVED_UNITY_ID {

namespace {

using namespace legacytest;

// Puts a fake browser in place of the desktop service, so that the form's OAuth flow runs against
// the fake platform without a real browser. The base fixture is constructed first, which is why
// platform can be used in this constructor.
class ConnectionForm : public LegacyPlatformTest
{
protected:
    ConnectionForm()
    {
        // A port that is free at this moment avoids a clash with one already in use. The variable
        // has to be set before a form starts its sign-in.
        qputenv("BRINDLECOVE_OAUTH_PORT", QByteArray::number(apitest::free_port()));
        browser = std::make_shared<apitest::FakeBrowser>(platform.tls(), platform.host(), platform.port(),
                                                         platform.authorization_password());
        platform::services().set_desktop(browser);
    }
    ~ConnectionForm() override
    {
        // The browser is joined before the services are reset, so its work has ended when the
        // desktop entry is taken away.
        browser->join();
        platform::services().reset();
    }
    std::shared_ptr<apitest::FakeBrowser> browser;
};

// Starts from a locked configuration with one task and an old token, signs in through the form,
// then reads the configuration back from disk. The account fields and the token must be new and
// the lock unchanged.
TEST_F(ConnectionForm, ASignInStoresTheAccountAndKeepsTheAdministratorsLock)
{
    add_task(home.home() + "/Sync", static_cast<long long>(root));
    auto* manager = configurationmanager::get_instance();
    // A recognisable old token lets the end of the test tell a replaced token from an untouched
    // one.
    manager->setAccessToken("stale-token");
    manager->set_config_locked(true);
    ASSERT_TRUE(manager->save_config_file());

    ConnectionPanel panel(nullptr);
    panel.findChild<QLineEdit*>(QStringLiteral("lePlatformUrl"))
        ->setText(
            QString::fromStdString("https://" + platform.host() + ":" + std::to_string(platform.port())));
    // Typed with a capital but expected in the store as "alice", so the stored name is not simply
    // the typed text.
    panel.findChild<QLineEdit*>(QStringLiteral("leLogin"))->setText(QStringLiteral("Alice"));
    auto* status = panel.findChild<QLabel*>(QStringLiteral("lLoadingText"));
    auto* button = panel.findChild<TolvaneButton*>(QStringLiteral("bConnect"));
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    // The disabled button marks a running sign-in. It is checked before the wait, which would
    // otherwise end at once on a button that had never been disabled.
    EXPECT_FALSE(button->isEnabled());
    ASSERT_TRUE(wait_for([&] { return button->isEnabled(); })) << status->text().toStdString();
    EXPECT_FALSE(browser->opened().empty());

    // Dropping the instance makes the next get_instance() build a new one, so the values compared
    // below come from config.db and not from memory.
    configurationmanager::dispose();
    const userconfig stored = configurationmanager::get_instance()->get_config();
    EXPECT_EQ(stored.apiHost, platform.host());
    EXPECT_EQ(stored.port, platform.port());
    EXPECT_EQ(stored.username, "alice");
    EXPECT_EQ(stored.accountid, account.id);
    EXPECT_NE(stored.access_token, "stale-token");
    EXPECT_FALSE(stored.access_token.empty());
    EXPECT_TRUE(stored.isConfigLocked) << "a sign-in never lifts the administrator's lock";
    EXPECT_NE(status->property("TextColor").toString(), QStringLiteral("red"))
        << status->text().toStdString();
}

TEST_F(ConnectionForm, AnAccountThatCannotBeReadLeavesTheRunningSessionAlone)
{
    // Two empty tokens would compare equal at the end and prove nothing, hence the check that a
    // session exists first.
    const std::string before = apimanager::get_instance()->get_api().get_token();
    ASSERT_FALSE(before.empty());
    // The sign-in's own account check passes; the form's read that follows fails.
    platform.script("GET", "/api/account", {ruvedtest::FaultStep(), ruvedtest::FaultStep::answer(500)});
    ConnectionPanel panel(nullptr);
    panel.show();
    panel.findChild<QLineEdit*>(QStringLiteral("lePlatformUrl"))
        ->setText(
            QString::fromStdString("https://" + platform.host() + ":" + std::to_string(platform.port())));
    panel.findChild<QLineEdit*>(QStringLiteral("leLogin"))->setText(QStringLiteral("alice"));
    auto* status = panel.findChild<QLabel*>(QStringLiteral("lLoadingText"));
    auto* button = panel.findChild<TolvaneButton*>(QStringLiteral("bConnect"));
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    ASSERT_TRUE(wait_for([&] { return button->isEnabled(); })) << status->text().toStdString();
    // The browser was opened, so the red status comes from a step after the address was accepted
    // and not from a refused input.
    EXPECT_FALSE(browser->opened().empty());
    EXPECT_EQ(status->property("TextColor").toString(), QStringLiteral("red"))
        << status->text().toStdString();
    EXPECT_EQ(apimanager::get_instance()->get_api().get_token(), before)
        << "the shared client keeps the session it had";
}

// The refusal comes from the form itself: the message is read right after the release, without any
// wait.
TEST_F(ConnectionForm, PlainHttpToARemotePlatformIsRefusedBeforeAnyRequest)
{
    ConnectionPanel panel(nullptr);
    panel.findChild<QLineEdit*>(QStringLiteral("lePlatformUrl"))
        ->setText(QStringLiteral("http://drive.example.com"));
    // Requests made before this point are still counted, so the end compares with this number and
    // not with zero.
    const std::size_t before = platform.requests().size();
    QTest::mouseRelease(panel.findChild<TolvaneButton*>(QStringLiteral("bConnect")), Qt::LeftButton,
                        Qt::NoModifier, QPoint(3, 3));
    EXPECT_EQ(panel.findChild<QLabel*>(QStringLiteral("lLoadingText"))->text(), tr("TV_GUI_INVALID_URL"));
    EXPECT_TRUE(browser->opened().empty());
    EXPECT_EQ(platform.requests().size(), before);
}

} // namespace

} // namespace RUVED_UNITY_ID
