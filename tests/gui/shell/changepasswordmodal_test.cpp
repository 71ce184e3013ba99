// The password-expired dialog, driven through its widgets on the offscreen platform.
#include "MiscClasses/internationalizationmanager.h"
#include "gui/fontmanager.h"
#include "gui/shell/changepasswordmodal.h"
#include "gui/shell/tolvanemessagebox.h"
#include "gui/tolvanebutton.h"
#include "gui/tolvanelineedit.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"
#include "tests/gui/layout_faults.h"
#include "tests/gui/shell/modal_helpers.h"
#include "tests/support/temp_env.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

using shelltest::when_modal;

// Turns the manager's std::string into a QString, the type the labels return.
QString key_text(const char* key)
{
    return QString::fromStdString(internationalizationmanager::get_instance()->get_translation_for(key));
}

// Stores a user's configuration in a fake home before any dialog is made. The members exist before
// the constructor's body runs, so home is ready for it, and the destructor's body forgets the
// configuration while home still exists.
class PasswordDialogTest : public ::testing::Test
{
protected:
    PasswordDialogTest()
    {
        userconfig stored;
        // The dialog's message carries this host between two texts, so its length counts when the
        // layout is checked.
        stored.apiHost = "drive.brindlecove-research-department.example.org";
        stored.username = "alice";
        shelltest::store_configuration(home, stored);
    }
    ~PasswordDialogTest() override { shelltest::forget_configuration(); }

    // Wraps the given sign-in in a function that counts the call and then returns the sign-in's
    // own result; by default the sign-in fails. The wrapper holds this, so the dialog must not
    // outlive the fixture.
    std::unique_ptr<ChangePasswordModal> dialog(sign_in_runner sign_in = [] { return false; })
    {
        return std::make_unique<ChangePasswordModal>(configurationmanager::get_instance(), nullptr,
                                                     [this, sign_in] { return ++sign_ins, sign_in(); });
    }

    ruvedtest::FakeHome home;
    int sign_ins = 0;
};

TEST_F(PasswordDialogTest, ShowsTheLanguageTextsAndThePlatformHost)
{
    const auto modal = dialog();
    EXPECT_EQ(modal->titleLabel()->text(), key_text("TV_GUI_CHANGE_PASSWORD_MODAL_TITLE"));
    EXPECT_EQ(modal->messageLabel()->text().toStdString(),
              (key_text("TV_GUI_CHANGE_PASSWORD_MODAL_TEXT") +
               "drive.brindlecove-research-department.example.org" +
               key_text("TV_GUI_CHANGE_PASSWORD_MODAL_TEXT2"))
                  .toStdString());
    // If the key itself came back in place of a text, both sides of the comparison above would
    // hold the same key and still match. This check rules that out.
    EXPECT_NE(key_text("TV_GUI_CHANGE_PASSWORD_MODAL_TEXT2"),
              QStringLiteral("TV_GUI_CHANGE_PASSWORD_MODAL_TEXT2"));
    EXPECT_EQ(modal->acceptButton()->textLabel()->text(), key_text("TV_GUI_ACCEPT_BUTTON"));
    EXPECT_EQ(modal->changeUserButton()->textLabel()->text(),
              key_text("TV_GUI_CHANGE_PASSWORD_MODAL_CHG_USER"));
    EXPECT_EQ(modal->passwordField()->echoMode(), QLineEdit::Password);
}

TEST_F(PasswordDialogTest, TypingEnablesAcceptAndDeletingDisablesIt)
{
    const auto modal = dialog();
    EXPECT_FALSE(modal->acceptButton()->isEnabled());
    QTest::keyClicks(modal->passwordField(), "x");
    EXPECT_TRUE(modal->acceptButton()->isEnabled());
    QTest::keyClick(modal->passwordField(), Qt::Key_Backspace);
    EXPECT_FALSE(modal->acceptButton()->isEnabled());
}

// Return in the password field works as the accept button: the sign-in runs once, and its success
// ends exec() with 1.
TEST_F(PasswordDialogTest, AcceptingEndsAcceptedOnlyWhenTheSignInStoredTokens)
{
    const auto modal = dialog([] { return true; });
    // exec() blocks until the dialog ends, so the typing has to be arranged beforehand and runs
    // once the dialog is open.
    when_modal([&modal](QWidget*) {
        QTest::keyClicks(modal->passwordField(), "new pass");
        QTest::keyClick(modal->passwordField(), Qt::Key_Return);
    });
    EXPECT_EQ(modal->exec(), 1);
    EXPECT_EQ(sign_ins, 1);
    // validated and change start with the opposite of what is expected, so the checks fail unless
    // get_choice writes them.
    bool validated = false;
    std::string password;
    bool change = true;
    modal->get_choice(&validated, &password, &change);
    EXPECT_TRUE(validated);
    EXPECT_EQ(password, "new pass");
    EXPECT_FALSE(change);
}

// Two modal windows are nested here: the failed sign-in opens a message box above the password
// dialog. Once the box is accepted the dialog must still be open, and Escape then ends it with 0.
TEST_F(PasswordDialogTest, AFailedSignInSaysSoAndKeepsTheDialogOpen)
{
    const auto modal = dialog([] { return false; });
    bool error_shown = false;
    bool still_open = false;
    when_modal([&](QWidget*) {
        QTest::keyClicks(modal->passwordField(), "wrong");
        // Arranged before the click below, because the error box opens within that click.
        when_modal(
            [&](QWidget* error) {
                error_shown = dynamic_cast<TolvaneMessageBox*>(error) != nullptr;
                static_cast<QDialog*>(error)->accept();
                // Runs after this callback has returned, so the dialog is looked at once the box
                // has been told to close. Without the Escape, exec() would not return.
                QTimer::singleShot(0, modal.get(), [&] {
                    still_open = modal->isVisible();
                    QTest::keyClick(modal.get(), Qt::Key_Escape);
                });
            },
            modal.get());
        QTest::mouseClick(modal->acceptButton(), Qt::LeftButton);
    });
    EXPECT_EQ(modal->exec(), 0);
    EXPECT_TRUE(error_shown);
    EXPECT_TRUE(still_open);
    EXPECT_EQ(sign_ins, 1);
}

TEST_F(PasswordDialogTest, EscapeRejects)
{
    const auto modal = dialog();
    when_modal([&modal](QWidget*) { QTest::keyClick(modal.get(), Qt::Key_Escape); });
    EXPECT_EQ(modal->exec(), 0);
    EXPECT_EQ(sign_ins, 0);
}

TEST_F(PasswordDialogTest, ChangeUserCancelledLeavesEverythingAsItWas)
{
    const auto modal = dialog();
    bool reopened = false;
    when_modal([&](QWidget*) {
        when_modal(
            [&](QWidget* confirm) {
                auto* box = dynamic_cast<TolvaneMessageBox*>(confirm);
                ASSERT_NE(box, nullptr);
                // The box's first button cancels and its last one accepts; the next test relies on
                // the same order.
                QTest::mouseClick(box->pushButtons().front(), Qt::LeftButton); // cancel
                QTimer::singleShot(0, modal.get(), [&] {
                    reopened = modal->isVisible();
                    modal->reject();
                });
            },
            modal.get());
        QTest::mouseClick(modal->changeUserButton(), Qt::LeftButton);
    });
    modal->exec();
    EXPECT_TRUE(reopened);
    std::string value;
    // Starts as true, so the false expected below has to come from the lookup.
    bool found = true;
    databasesynchronisation::get_instance()->get_property("disconnectmode", value, found);
    EXPECT_FALSE(found);
}

// Confirming writes the property disconnectmode as "true" to the database and ends the dialog as
// rejected. The caller tells this from a plain cancel by the third value of get_choice.
TEST_F(PasswordDialogTest, ChangeUserConfirmedStoresTheDisconnectModeAndRejects)
{
    const auto modal = dialog();
    when_modal([&](QWidget*) {
        when_modal(
            [&](QWidget* confirm) {
                auto* box = dynamic_cast<TolvaneMessageBox*>(confirm);
                ASSERT_NE(box, nullptr);
                QTest::mouseClick(box->pushButtons().back(), Qt::LeftButton); // accept
            },
            modal.get());
        QTest::mouseClick(modal->changeUserButton(), Qt::LeftButton);
    });
    EXPECT_EQ(modal->exec(), 0);
    // The quit asked reached no application loop here: one runs and ends so
    // later loops of this process run again.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    bool change = false;
    // Null is accepted for the values a caller does not want.
    modal->get_choice(nullptr, nullptr, &change);
    EXPECT_TRUE(change);
    std::string value;
    bool found = false;
    databasesynchronisation::get_instance()->get_property("disconnectmode", value, found);
    EXPECT_TRUE(found);
    EXPECT_EQ(value, "true");
}

TEST_F(PasswordDialogTest, WritesItsPictureWithEveryTextWhole)
{
    const auto modal = dialog();
    // The window's translucency is turned off and a white background set, so the saved picture
    // does not have a transparent ground. show() is enough here, since nothing has to wait for an
    // answer.
    modal->setAttribute(Qt::WA_TranslucentBackground, false);
    modal->setStyleSheet(QStringLiteral("QDialog { background-color: white; }"));
    modal->show();
    QTest::keyClicks(modal->passwordField(), "secret");
    EXPECT_EQ(guitest::layout_report(modal.get()), "");
    EXPECT_TRUE(shelltest::save_picture(modal.get(), "password-expired-dialog.png"));
}

} // namespace

} // namespace RUVED_UNITY_ID
