// The styled message box, driven through its buttons on the offscreen platform.
#include "MiscClasses/internationalizationmanager.h"
#include "gui/fontmanager.h"
#include "gui/shell/richtext.h"
#include "gui/shell/tolvanemessagebox.h"
#include "gui/windowfocuslistener.h"
#include "platform/recording_services.h"
#include "platform/services.h"
#include "tests/gui/shell/modal_helpers.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

using shelltest::when_modal;

// Returns a std::string, the type the box's constructor takes for its title and text, so a
// translated text can be passed on directly.
std::string key_text(const char* key)
{
    return internationalizationmanager::get_instance()->get_translation_for(key);
}

class MessageBoxTest : public ::testing::Test
{
protected:
    MessageBoxTest()
    {
        fontmanager::get_instance();
        internationalizationmanager::get_instance()->load_static_langs();
    }
    // Runs the box and clicks its button at index once it is up.
    int run_clicking(TolvaneMessageBox& box, int index)
    {
        // Scheduled before exec, since exec returns only when the box closes. The button is looked
        // up when the timer fires, and at() throws on an index outside the list instead of reading
        // past it.
        when_modal(
            [&box, index](QWidget*) { QTest::mouseClick(box.pushButtons().at(index), Qt::LeftButton); });
        return box.exec();
    }
};

TEST_F(MessageBoxTest, CancelOnTheLeftRejectsAcceptOnTheRightAccepts)
{
    // Each index gets a new box, since a click ends its run: 0 clicks Cancel and exec returns 0, 1
    // clicks Accept and exec returns 1.
    for (const int index : {0, 1}) {
        TolvaneMessageBox box("Title", "Text", false, nullptr, 0, 0, "");
        const std::vector<QPushButton*> buttons = box.pushButtons();
        ASSERT_EQ(buttons.size(), 2u);
        EXPECT_EQ(buttons[0]->text().toStdString(), key_text("TV_GUI_CANCEL_BUTTON"));
        EXPECT_EQ(buttons[1]->text().toStdString(), key_text("TV_GUI_ACCEPT_BUTTON"));
        // Without this, a missing key returned as itself on both sides would satisfy the caption
        // checks.
        EXPECT_NE(key_text("TV_GUI_ACCEPT_BUTTON"), "TV_GUI_ACCEPT_BUTTON") << "the language files hold it";
        EXPECT_TRUE(buttons[0]->styleSheet().contains("transparent")) << "outlined";
        EXPECT_TRUE(buttons[1]->styleSheet().contains("background-color: #D73F3F")) << "filled";
        EXPECT_EQ(run_clicking(box, index), index == 0 ? 0 : 1);
    }
}

TEST_F(MessageBoxTest, WithoutCancelOnlyTheAcceptButtonWithItsOwnCaption)
{
    TolvaneMessageBox box("Title", "Text", true, nullptr, 500, 0, "SHOW");
    ASSERT_EQ(box.pushButtons().size(), 1u);
    EXPECT_EQ(box.pushButtons()[0]->text(), QStringLiteral("SHOW"));
    // The 500 acts as a lower bound; the maximum stays at Qt's own limit, so the box may still
    // grow with its text.
    EXPECT_GE(box.minimumWidth(), 500);
    EXPECT_EQ(box.maximumWidth(), QWIDGETSIZE_MAX);
    EXPECT_EQ(box.titleLabel()->objectName(), QStringLiteral("MessageBoxTitle"));
    EXPECT_EQ(box.textLabel()->objectName(), QStringLiteral("MessageBoxText"));
}

TEST_F(MessageBoxTest, ActionsAndResultsDecideWhetherTheBoxCloses)
{
    int runs = 0;
    int refusals = 0;
    // False on the first call, when the count is 1, and true on the second, when it is 2.
    const std::function<bool()> refuse = [&refusals] { return ++refusals > 1; };
    const std::function<bool()> count = [&runs] { return ++runs, true; };
    msgbox_desc description;
    description.title = "T";
    description.text = "X";
    // Each row holds a caption, a style, an action and a result. The actions are passed by
    // address, so the functions above must outlive the box.
    description.buttons = {
        {"stays", 0, &count, 2}, {"skipped", 2, nullptr, 0}, {"refuses once", 1, &refuse, 0}};
    TolvaneMessageBox box(description, nullptr);
    ASSERT_EQ(box.pushButtons().size(), 2u) << "style 2 makes no button";
    // The skipped row has no button, so index 1 is "refuses once". Its first click fails the
    // action and leaves the box open; the second passes it, and result 0 closes the box.
    when_modal([&box](QWidget*) {
        QTest::mouseClick(box.pushButtons()[0], Qt::LeftButton); // result 2: open
        QTest::mouseClick(box.pushButtons()[1], Qt::LeftButton); // action false: open
        EXPECT_TRUE(box.isVisible());
        QTest::mouseClick(box.pushButtons()[1], Qt::LeftButton); // action true, result 0
    });
    // The row's result of 0 is not what exec returns: a box closed this way counts as accepted,
    // hence 1.
    EXPECT_EQ(box.exec(), 1);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(refusals, 2);
}

TEST_F(MessageBoxTest, EscapeRejectsABoxWithoutButtons)
{
    msgbox_desc description;
    description.title = "T";
    TolvaneMessageBox box(description, nullptr);
    EXPECT_TRUE(box.pushButtons().empty());
    // With no button to click, Escape is what ends the loop here; exec returns 0 as for Cancel.
    when_modal([&box](QWidget*) { QTest::keyClick(&box, Qt::Key_Escape); });
    EXPECT_EQ(box.exec(), 0);
}

TEST_F(MessageBoxTest, ExecStopsTheFocusListenerDuringItsLoopUnlessAskedNotTo)
{
    windowfocuslistener* listener = windowfocuslistener::get_instance();
    for (const bool keep : {false, true}) {
        listener->start_listening();
        TolvaneMessageBox box("T", "X", true, nullptr, 0, 0, "");
        // Starts as the opposite of the expected value, so the check fails if the callback did not
        // run.
        bool listening_inside = !keep;
        when_modal([&](QWidget*) {
            listening_inside = listener->is_listening();
            box.accept();
        });
        box.exec(keep);
        EXPECT_EQ(listening_inside, keep);
        // Holds in both rounds: exec starts the listener again if it had stopped it, and leaves it
        // alone otherwise.
        EXPECT_TRUE(listener->is_listening());
    }
}

TEST_F(MessageBoxTest, ValuesAreEscapedAndOnlyWebLinksOpen)
{
    auto desktop = std::make_shared<platform::recording_desktop>();
    // Replaces the desktop service with one that records the addresses it is asked to open; the
    // test keeps its own shared pointer to read them afterwards.
    platform::services().set_desktop(desktop);
    const std::string path = "/home/u/<b>bold</b> & co";
    TolvaneMessageBox box("T", "Folder " + richtext::escaped(path).toStdString(), true, nullptr, 0, 0, "");
    box.show();
    EXPECT_TRUE(box.textLabel()->text().contains("&lt;b&gt;"));
    // With this property on, QLabel would open links itself and not emit linkActivated, so the box
    // could not filter them.
    EXPECT_FALSE(box.textLabel()->openExternalLinks());
    // The signal is emitted directly, as a click on a link would do. Of the three addresses, only
    // the https one may reach the desktop.
    emit box.textLabel()->linkActivated(QStringLiteral("file:///etc/passwd"));
    emit box.textLabel()->linkActivated(QStringLiteral("javascript:alert(1)"));
    emit box.textLabel()->linkActivated(QStringLiteral("https://platform.example/folder/1"));
    EXPECT_EQ(desktop->opened(), std::vector<std::string>{"https://platform.example/folder/1"});
    // The services are shared by the whole process, so the recording one must not stay behind for
    // later tests.
    platform::services().reset();
}

TEST_F(MessageBoxTest, WritesItsPicture)
{
    TolvaneMessageBox box(
        key_text("TV_GUI_WARNING_TITLE"),
        richtext::from_plain(QString::fromStdString(key_text("TV_GUI_RESET_CONFIG_MSG"))).toStdString(),
        false, nullptr, 500, 0, "");
    box.show();
    EXPECT_TRUE(shelltest::save_picture(&box, "message-box.png"));
}

} // namespace

} // namespace RUVED_UNITY_ID
