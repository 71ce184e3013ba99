// The sign-in's dialogs and the message dialog they are made of.
#include "MiscClasses/internationalizationmanager.h"
#include "gui/fontmanager.h"
#include "gui/shell/messagedialog.h"
#include "gui/shell/signindialogs.h"
#include "tests/gui/shell/modal_helpers.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

// Checks the message dialog's texts and results, then the sign-in dialogs built from it. The
// explanation and waiting dialogs open without blocking and report through a callback, so the
// tests reach them through open_dialogs and click directly. The refused-account dialog blocks its
// caller, so its click is scheduled beforehand and made from inside its loop. Answered or closed
// dialogs are destroyed by deferred deletion, which the tests flush before they expect the list of
// open dialogs to be empty.
QString key_text(const char* key)
{
    return internationalizationmanager::get(QString::fromLatin1(key));
}

class SignInDialogsTest : public ::testing::Test
{
protected:
    SignInDialogsTest()
    {
        fontmanager::get_instance();
        internationalizationmanager::get_instance()->load_static_langs();
    }
};

TEST_F(SignInDialogsTest, TheMessageDialogShowsOnlyTheButtonsAskedWithTheirTexts)
{
    MessageDialog dialog(MessageDialog::Warning, MessageDialog::Continue | MessageDialog::Cancel,
                         QStringLiteral("<b>not bold</b>"), nullptr);
    EXPECT_EQ(dialog.titleLabel()->text(), key_text("POPUP_ALERT"));
    EXPECT_EQ(dialog.textLabel()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(dialog.button(MessageDialog::Ok)->isVisibleTo(&dialog));
    EXPECT_TRUE(dialog.button(MessageDialog::Continue)->isVisibleTo(&dialog));
    EXPECT_EQ(dialog.button(MessageDialog::Continue)->text(), key_text("MSGBOX_CONTINUE"));
    EXPECT_EQ(dialog.button(MessageDialog::Cancel)->text(), key_text("MSGBOX_CANCEL"));
    // Shows that the lookup found a real text; a missing key returned as itself would satisfy the
    // caption checks above.
    EXPECT_NE(key_text("MSGBOX_CANCEL"), QStringLiteral("MSGBOX_CANCEL"));
    for (const auto& c :
         {std::make_pair(MessageDialog::Continue, 1), std::make_pair(MessageDialog::Cancel, 0)}) {
        // Each answer needs its own dialog, run to its end: Continue makes exec return 1 and
        // Cancel 0.
        MessageDialog run(MessageDialog::Information, MessageDialog::Continue | MessageDialog::Cancel, "x",
                          nullptr);
        shelltest::when_modal([&](QWidget*) { QTest::mouseClick(run.button(c.first), Qt::LeftButton); });
        EXPECT_EQ(run.exec(), c.second);
    }
}

TEST_F(SignInDialogsTest, TheExplanationAnswersContinueOrCancel)
{
    signin_dialogs dialogs;
    for (const auto& c :
         {std::make_pair(MessageDialog::Continue, 1), std::make_pair(MessageDialog::Cancel, 0)}) {
        // Starts at -1, which is neither answer, so a callback that did not run cannot pass for
        // Cancel.
        int answer = -1;
        dialogs.open_explanation(key_text("MSGBOX_OAUTH_MESSAGE"), [&answer](int a) { answer = a; });
        ASSERT_EQ(dialogs.open_dialogs().size(), 1u);
        MessageDialog* open = dialogs.open_dialogs().front();
        EXPECT_EQ(open->textLabel()->text(), key_text("MSGBOX_OAUTH_MESSAGE"));
        QTest::mouseClick(open->button(c.first), Qt::LeftButton);
        // Checked with no event processing in between: the callback runs during the click itself.
        EXPECT_EQ(answer, c.second);
        // The answered dialog is only marked for deletion; this flush destroys it, and the next
        // round can again expect exactly one open dialog.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(dialogs.open_dialogs().empty()) << "deleted once answered";
    }
}

TEST_F(SignInDialogsTest, TheWaitingDialogHasCancelOnlyAndClosingItAnswersNothing)
{
    signin_dialogs dialogs;
    // Counts calls instead of keeping the value, so a callback with any argument would show up.
    int answers = 0;
    dialogs.open_waiting(key_text("MSGBOX_OAUTH_MESSAGE"), [&answers](int) { ++answers; });
    MessageDialog* open = dialogs.open_dialogs().front();
    EXPECT_FALSE(open->button(MessageDialog::Continue)->isVisibleTo(open));
    EXPECT_TRUE(open->button(MessageDialog::Cancel)->isVisibleTo(open));
    dialogs.hide_open();
    EXPECT_FALSE(open->isVisible());
    // The pointer taken above must not be used from here on, as the dialog is destroyed by the
    // flush that follows.
    dialogs.close_open();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(answers, 0);
    EXPECT_TRUE(dialogs.open_dialogs().empty());
}

TEST_F(SignInDialogsTest, TheRefusedAccountIsShownUntilContinue)
{
    signin_dialogs dialogs;
    QString shown;
    // Must come before show_account_refused, which returns only after the dialog is answered. The
    // text is copied inside the callback, while the dialog still exists.
    shelltest::when_modal([&](QWidget* modal) {
        auto* dialog = static_cast<MessageDialog*>(modal);
        shown = dialog->textLabel()->text();
        QTest::mouseClick(dialog->button(MessageDialog::Continue), Qt::LeftButton);
    });
    dialogs.show_account_refused(QStringLiteral("another account"));
    EXPECT_EQ(shown, QStringLiteral("another account"));
}

TEST_F(SignInDialogsTest, WritesItsPicture)
{
    signin_dialogs dialogs;
    dialogs.open_explanation(key_text("MSGBOX_OAUTH_MESSAGE"), [](int) {});
    EXPECT_TRUE(shelltest::save_picture(dialogs.open_dialogs().front(), "sign-in-dialog.png"));
    dialogs.close_open();
}

} // namespace

} // namespace RUVED_UNITY_ID
