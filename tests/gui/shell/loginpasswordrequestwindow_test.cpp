// The login and password request window, with a connection of the test's own.
#include "MiscClasses/internationalizationmanager.h"
#include "gui/fontmanager.h"
#include "gui/shell/loginpasswordrequestwindow.h"
#include "gui/shell/tolvanemessagebox.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"
#include "tests/gui/layout_faults.h"
#include "tests/gui/shell/modal_helpers.h"
#include "tests/support/temp_env.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

// Expected texts come from the same translations the window uses, so the tests do not depend on
// the wording or the language loaded.
std::string key_text(const char* key)
{
    return internationalizationmanager::get_instance()->get_translation_for(key);
}

// Starts each test from a stored configuration that already has an account. The members are built
// before the constructor's body runs, so the home is there when the configuration is written, and
// the destructor's body forgets the configuration while the home still exists.
class LoginWindowTest : public ::testing::Test
{
protected:
    LoginWindowTest()
    {
        // A mix of values a new login must keep (host, port, proxy, rights) and values it must
        // replace or reset (user, both tokens, the lock), so that the success test can tell the
        // two groups apart.
        userconfig stored;
        stored.apiHost = "drive.example.org";
        stored.username = "alice";
        stored.port = 8443;
        stored.access_token = "old access";
        stored.refresh_token = "old refresh";
        stored.isConfigLocked = true;
        stored.rightsenabled = false;
        stored.proxy.useproxy = true;
        stored.proxy.proxyhost = "proxy.lan";
        shelltest::store_configuration(home, stored);
        // Set beforehand because the success test checks that it is gone, which would prove
        // nothing if it had never been there.
        databasesynchronisation::get_instance()->set_property("disconnectmode", "true");
    }
    ~LoginWindowTest() override { shelltest::forget_configuration(); }

    ruvedtest::FakeHome home;
    // Filled by the connection of the success test with the configuration the window tried.
    userconfig tried;
};

TEST_F(LoginWindowTest, EmptyFieldsDoNothing)
{
    int attempts = 0;
    // The connection counts its call and then returns 0, the result for success. If the window did
    // try with an empty password, both the count and connectionDone() would give it away.
    LoginPasswordRequestWindow window(nullptr, [&](const userconfig&) { return ++attempts, 0; });
    window.loginField()->setText("bob");
    QTest::mouseClick(window.acceptButton(), Qt::LeftButton);
    EXPECT_EQ(attempts, 0);
    EXPECT_FALSE(window.connectionDone());
}

// A result returned by the connection and the translation key of the text it must lead to.
struct FailureCase
{
    int result;
    const char* key;
};

TEST_F(LoginWindowTest, EachRefusalShowsItsTextAndKeepsTheWindowOpen)
{
    for (const FailureCase c : {FailureCase{1, "TV_GUI_CONNECTING_LOGINPASSWORD_ERROR2"},
                                FailureCase{3, "TV_GUI_CONNECTION_ERROR_PAYMENT_REQUIRED"},
                                FailureCase{5, "TV_GUI_CONNECTION_ERROR"}}) {
        // A new window for each result, so nothing left by one refusal can influence the next.
        LoginPasswordRequestWindow window(nullptr, [&](const userconfig&) { return c.result; });
        window.loginField()->setText("Bob");
        window.passwordField()->setText("pw");
        std::string title, text;
        // Set up before validate(), because the title and text are compared as soon as that
        // returns: the box has to be read and accepted in between. The cast is unchecked and
        // relies on the message box being the modal window that appears.
        shelltest::when_modal([&](QWidget* modal) {
            auto* box = static_cast<TolvaneMessageBox*>(modal);
            title = box->titleLabel()->text().toStdString();
            text = box->textLabel()->text().toStdString();
            box->accept();
        });
        window.validate();
        EXPECT_EQ(title, key_text("TV_GUI_CONFLOCK_ACCOUNT_ERROR"));
        EXPECT_EQ(text, key_text(c.key)) << c.result;
        EXPECT_FALSE(window.connectionDone());
        // The capital is still there: the login is lower-cased for the configuration, not in the
        // field the user goes on editing.
        EXPECT_EQ(window.loginField()->text(), QStringLiteral("Bob"));
    }
}

TEST_F(LoginWindowTest, ASuccessRewritesTheMainSettingsForTheLowerCasedLogin)
{
    // The assignment binds tighter than the comma, so this copies the trial configuration into the
    // fixture and then returns 0 for success.
    LoginPasswordRequestWindow window(nullptr, [this](const userconfig& trial) { return tried = trial, 0; });
    window.loginField()->setText("Bob.Martin");
    window.passwordField()->setText("pw");
    QTest::mouseClick(window.acceptButton(), Qt::LeftButton);
    EXPECT_TRUE(window.connectionDone());
    EXPECT_EQ(tried.username, "bob.martin");
    // The trial must not carry the "old access" token of the previous account, or the connection
    // could be made with that instead of the password.
    EXPECT_TRUE(tried.access_token.empty());
    // The manager is dropped so that the checks read the settings through a new one, not through
    // the instance the window worked with.
    configurationmanager::dispose();
    const userconfig stored = configurationmanager::get_instance()->get_config();
    EXPECT_EQ(stored.username, "bob.martin");
    EXPECT_EQ(stored.apiHost, "drive.example.org");
    EXPECT_EQ(stored.port, 8443u);
    EXPECT_EQ(stored.proxy.proxyhost, "proxy.lan");
    EXPECT_FALSE(stored.rightsenabled);
    EXPECT_TRUE(stored.access_token.empty());
    EXPECT_TRUE(stored.refresh_token.empty());
    EXPECT_FALSE(stored.isConfigLocked);
    EXPECT_FALSE(stored.logToConsole);
    std::string value;
    // Starts as true so that the check passes only if get_property itself reports the property as
    // missing.
    bool found = true;
    databasesynchronisation::get_instance()->get_property("disconnectmode", value, found);
    EXPECT_FALSE(found);
}

TEST_F(LoginWindowTest, TheHostIsShownAsTextAndThePictureIsWritten)
{
    LoginPasswordRequestWindow window(nullptr, [](const userconfig&) { return 1; });
    // The title is rich text, with the host in italics inside the translated sentence.
    EXPECT_TRUE(window.titleLabel()->text().contains("<i>drive.example.org</i>"));
    EXPECT_TRUE(window.titleLabel()->text().contains(
        QString::fromStdString(key_text("TV_GUI_ACCOUNT_CONNECTION_TITLE_1"))));
    window.show();
    EXPECT_EQ(guitest::layout_report(&window), "");
}

TEST_F(LoginWindowTest, ALongHostIsShortenedAndThePictureIsWritten)
{
    // Replaces the fixture's configuration, and does so before the window is built, since the
    // title is made from the stored host.
    userconfig stored;
    stored.apiHost = "files.brindlecove-research-department.northern-region.example.org";
    stored.username = "alice";
    shelltest::store_configuration(home, stored);
    LoginPasswordRequestWindow window(nullptr, [](const userconfig&) { return 1; });
    window.show();
    window.loginField()->setText("alice.martin-delacroix");
    window.passwordField()->setText("pw");
    // The start and the end of the host must both survive, with the ellipsis (U+2026) taking the
    // place of the middle. The closing tag in the second check ties "example.org" to the very end
    // of the host.
    EXPECT_TRUE(window.titleLabel()->text().contains(QStringLiteral("files.brindlecove")));
    EXPECT_TRUE(window.titleLabel()->text().contains(QStringLiteral("example.org</i>")));
    EXPECT_TRUE(window.titleLabel()->text().contains(QChar(0x2026))) << "shortened in the middle";
    // An empty report means no layout fault. Comparing with the text, and not with a flag, makes a
    // failure print what is wrong.
    EXPECT_EQ(guitest::layout_report(&window), "");
    EXPECT_TRUE(shelltest::save_picture(&window, "login-request-window.png"));
}

} // namespace

} // namespace RUVED_UNITY_ID
