// The message box: its buttons by flag, the details behind their button, its
// answers, the heading by icon, a box shown from another thread, and its picture.
#include "MiscClasses/internationalizationmanager.h"
#include "gui/fontmanager.h"
#include "gui/shell/messagedialog.h"
#include "tests/gui/shell/modal_helpers.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTextBrowser>
#include <gtest/gtest.h>
#include <thread>

namespace RUVED_UNITY_ID {

namespace {

// Checks the message box by building it directly, reading its child widgets and sending it real
// clicks and keys. Two parameterised suites cover the button flags and the values exec returns;
// the single cases cover the details, the headings, creation from a worker thread and a saved
// picture. Expected captions come from the same translation lookup as the box's, so the fixture
// has to load fonts and languages before a box is built. Where exec blocks, the click is scheduled
// beforehand and runs inside the dialog's own loop.
QString key_text(const char* key)
{
    return internationalizationmanager::get(QString::fromLatin1(key));
}

class MessageDialogTest : public ::testing::Test
{
protected:
    MessageDialogTest()
    {
        fontmanager::get_instance();
        internationalizationmanager::get_instance()->load_static_langs();
    }
};

// One row of the flag suite: the flags passed to the box, then whether Ok, Cancel and Continue are
// expected to show. For instance Ok | Cancel goes with true, true, false.
struct ButtonsCase
{
    const char* name;
    MessageDialog::Buttons buttons;
    bool ok, cancel, go_on;
};

// GoogleTest finds this by argument lookup and prints the row's name in failures; without it the
// struct would be shown as raw bytes.
void PrintTo(const ButtonsCase& c, std::ostream* os)
{
    *os << c.name;
}

class MessageDialogButtons : public MessageDialogTest, public ::testing::WithParamInterface<ButtonsCase>
{
};

TEST_P(MessageDialogButtons, OnlyTheButtonsAskedAreShown)
{
    const ButtonsCase& c = GetParam();
    MessageDialog box(MessageDialog::Info, c.buttons, QStringLiteral("x"), nullptr);
    // The box is not shown here, so isVisible would be false for every child. isVisibleTo asks
    // instead whether the child would appear if the box did, which tells a hidden button from a
    // merely unshown one.
    EXPECT_EQ(box.button(MessageDialog::Ok)->isVisibleTo(&box), c.ok);
    EXPECT_EQ(box.button(MessageDialog::Cancel)->isVisibleTo(&box), c.cancel);
    EXPECT_EQ(box.button(MessageDialog::Continue)->isVisibleTo(&box), c.go_on);
    EXPECT_FALSE(box.detailsButton()->isVisibleTo(&box));
    EXPECT_FALSE(box.detailsArea()->isVisibleTo(&box));
}

INSTANTIATE_TEST_SUITE_P(
    Flags, MessageDialogButtons,
    ::testing::Values(ButtonsCase{"OkCancel", MessageDialog::Ok | MessageDialog::Cancel, true, true, false},
                      ButtonsCase{"ContinueCancel", MessageDialog::Continue | MessageDialog::Cancel, false,
                                  true, true},
                      ButtonsCase{"None", MessageDialog::Buttons(), false, false, false}),
    [](const ::testing::TestParamInfo<ButtonsCase>& info) { return std::string(info.param.name); });

// One row of the answer suite: the button to press and the value exec must return. A button value
// of 0 matches no click and selects the key press instead.
struct AnswerCase
{
    const char* name;
    MessageDialog::Button pressed; // 0: the Escape key
    int result;
};

class MessageDialogAnswers : public MessageDialogTest, public ::testing::WithParamInterface<AnswerCase>
{
};

TEST_P(MessageDialogAnswers, ExecReturnsOneForOkOrContinueAndZeroOtherwise)
{
    const AnswerCase& c = GetParam();
    MessageDialog box(MessageDialog::Alert,
                      MessageDialog::Ok | MessageDialog::Continue | MessageDialog::Cancel,
                      QStringLiteral("x"), nullptr);
    box.setModal(true);
    // Scheduled before exec, which blocks until the box closes; the polling timer fires inside
    // exec's loop. For the Escape row, pressed is 0, so the key is sent and exec returns 0; the Ok
    // row clicks its button and exec returns 1.
    shelltest::when_modal([&](QWidget*) {
        if (c.pressed == 0)
            QTest::keyClick(&box, Qt::Key_Escape);
        else
            QTest::mouseClick(box.button(c.pressed), Qt::LeftButton);
    });
    EXPECT_EQ(box.exec(), c.result);
}

INSTANTIATE_TEST_SUITE_P(Buttons, MessageDialogAnswers,
                         ::testing::Values(AnswerCase{"Ok", MessageDialog::Ok, 1},
                                           AnswerCase{"Continue", MessageDialog::Continue, 1},
                                           AnswerCase{"Cancel", MessageDialog::Cancel, 0},
                                           AnswerCase{"Escape", static_cast<MessageDialog::Button>(0), 0}),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) {
                             // The row name becomes part of the test name, so it must be unique in
                             // the suite and made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

TEST_F(MessageDialogTest, TheDetailsButtonOpensThePlainDetailsForGood)
{
    MessageDialog box(MessageDialog::Alert, MessageDialog::Ok, QStringLiteral("message"), nullptr);
    // The tags in this path are there to be shown literally; text read as HTML would lose them in
    // toPlainText below.
    box.setDetails(QStringLiteral("/Sync/<b>a</b>\n/Sync/b"));
    box.show();
    EXPECT_TRUE(box.detailsButton()->isVisible());
    EXPECT_EQ(box.detailsButton()->text(), key_text("MSGBOX_DETAILS"));
    EXPECT_FALSE(box.detailsArea()->isVisible());
    // Taken while the details are still closed, as the reference for the growth checked after the
    // click.
    const int closed_height = box.height();
    QTest::mouseClick(box.detailsButton(), Qt::LeftButton);
    EXPECT_TRUE(box.detailsArea()->isVisible());
    EXPECT_FALSE(box.detailsButton()->isVisible()) << "the details cannot be folded away again";
    EXPECT_GT(box.height(), closed_height);
    EXPECT_EQ(box.detailsText()->toPlainText(), QStringLiteral("/Sync/<b>a</b>\n/Sync/b"))
        << "names are shown as they are, never as markup";
    // Empty details hide both the button and the area, even though the area had been opened by the
    // click.
    box.setDetails(QString());
    EXPECT_FALSE(box.detailsButton()->isVisible());
    EXPECT_FALSE(box.detailsArea()->isVisible());
}

TEST_F(MessageDialogTest, HeadingAndWindowByIcon)
{
    const std::pair<MessageDialog::Icon, const char*> headings[] = {{MessageDialog::Info, "POPUP_INFO"},
                                                                    {MessageDialog::Alert, "POPUP_ALERT"},
                                                                    {MessageDialog::Error, "POPUP_ERROR"}};
    for (const auto& h : headings) {
        MessageDialog box(h.first, MessageDialog::Ok, QStringLiteral("x"), nullptr);
        EXPECT_EQ(box.titleLabel()->text(), key_text(h.second));
        // Guards the comparison above: if the key were missing from the language files and came
        // back as itself on both sides, that check would pass without proving a translation.
        EXPECT_NE(key_text(h.second), QString::fromLatin1(h.second));
    }
    // The value 3 is cast in to reach the case without a translated heading: the label then reads
    // "title", while the icon still has an image.
    MessageDialog unknown(static_cast<MessageDialog::Icon>(3), MessageDialog::Ok, QStringLiteral("x"),
                          nullptr);
    EXPECT_EQ(unknown.titleLabel()->text(), QStringLiteral("title"));
    EXPECT_FALSE(unknown.iconLabel()->pixmap(Qt::ReturnByValue).isNull()) << "the warning image stays";
    EXPECT_TRUE(unknown.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(unknown.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(unknown.windowModality(), Qt::NonModal);
    EXPECT_EQ(unknown.windowTitle(), QStringLiteral("Brindlecove Ruved"));
}

TEST_F(MessageDialogTest, CreateFromAnotherThreadShowsTheBoxOnTheGuiThread)
{
    std::thread other(
        [] { MessageDialog::create(MessageDialog::Error, MessageDialog::Ok, "depuis un fil", nullptr); });
    // The worker has ended before any event is handled here, so the box can only appear through
    // this thread's event loop.
    other.join();
    MessageDialog* shown = nullptr;
    QElapsedTimer clock;
    clock.start();
    while (shown == nullptr && clock.elapsed() < 5000) {
        QApplication::processEvents();
        // The test keeps no pointer from create, so the box is searched for among the top-level
        // widgets and recognised by its text, which must therefore differ from that of other
        // boxes.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<MessageDialog*>(top);
                box && box->isVisible() && box->textLabel()->text() == "depuis un fil")
                shown = box;
    }
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->thread(), QApplication::instance()->thread());
    // The box deletes itself, so a raw pointer would dangle after the click; the guard turns null
    // instead.
    QPointer<MessageDialog> guard(shown);
    QTest::mouseClick(shown->button(MessageDialog::Ok), Qt::LeftButton);
    QElapsedTimer gone;
    gone.start();
    while (guard && gone.elapsed() < 5000) {
        QApplication::processEvents();
        // processEvents alone leaves deferred deletions pending, and the guard would stay set
        // until the time limit.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(guard.isNull()) << "the box deletes itself once finished";
}

TEST_F(MessageDialogTest, APictureOfTheBoxWithItsDetailsIsSaved)
{
    MessageDialog box(MessageDialog::Alert, MessageDialog::Ok | MessageDialog::Cancel,
                      internationalizationmanager::get(QStringLiteral("WARNING_FOLDER_MOVE_OUT")), nullptr);
    box.setDetails(QStringLiteral("/home/user/Brindlecove/Projets/2026"));
    box.show();
    // Opens the details first, so that the saved picture includes them.
    QTest::mouseClick(box.detailsButton(), Qt::LeftButton);
    EXPECT_TRUE(shelltest::save_picture(&box, "message-dialog.png"));
}

} // namespace

} // namespace RUVED_UNITY_ID
