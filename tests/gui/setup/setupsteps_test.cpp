// The setup's page stack, the root folder step, the priority dialog and the
// address cleaning of the sign-in step.
#include "MiscClasses/internationalizationmanager.h"
#include "gui/setup/platformstep.h"
#include "gui/setup/rootfolderstep.h"
#include "gui/setup/setupwidget.h"
#include "gui/setup/syncprioritydialog.h"
#include "resources/resources_init.h"
#include "tests/gui/layout_faults.h"
#include "tests/gui/setup/setup_pictures.h"
#include "tests/support/temp_env.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

// Tests call this before they build a step or a dialog, so that its labels find their texts.
// Registering SyncDirection lets a QSignalSpy keep a signal's direction in a QVariant, from which
// value<SyncDirection>() reads it back. It runs again in each test that calls it, within one
// process, so its calls have to bear repetition.
void init_texts()
{
    qRegisterMetaType<SyncDirection>();
    init_ruved_resources();
    internationalizationmanager::get_instance()->load_static_langs();
}

TEST(SetupWidgetTest, PagesFollowTheirLinksAndUnknownPagesChangeNothing)
{
    SetupWidget setup(nullptr);
    QWidget* pages[3] = {new QWidget, new QWidget, new QWidget};
    for (int i = 0; i < 3; ++i)
        setup.addPage(i, pages[i]);
    // The list gives the order of travel: 0 leads to 1 and 1 to 2. Two steps forward from 0
    // therefore end on 2, and one step back from there on 1.
    setup.setFollowingPages({0, 1, 2});
    setup.setCurrentPage(0);
    setup.goToPreviousPage();
    EXPECT_EQ(setup.getCurrentPage(), 0) << "page 0 has no page before it";
    setup.goToNextPage();
    setup.goToNextPage();
    EXPECT_EQ(setup.getCurrentPage(), 2);
    setup.goToPreviousPage();
    EXPECT_EQ(setup.getCurrentPage(), 1);
    // No page was added under 7, so the setup has to stay on 1, where the step back left it.
    setup.setCurrentPage(7);
    EXPECT_EQ(setup.getCurrentPage(), 1);
}

// One state of the root folder before the check, with the outcome expected. The entries of dirs
// and files are relative to the root.
struct ContentCase
{
    std::string name;
    std::vector<std::string> dirs;
    std::vector<std::string> files;
    // Makes the root itself, which tells an empty root from a missing one. A case with dirs would
    // get its root from create_directories anyway.
    bool create_root;
    // True expects one priorityRequested and no prioritySelected; false expects the reverse.
    bool asks;
};

class RootContentTest : public ::testing::TestWithParam<ContentCase>
{
};

// Builds the folder on the real file system inside a fake home, then lets the step look at it. One
// of the two signals has to leave checkExistingContent, and the other must stay silent.
TEST_P(RootContentTest, OnlyVisibleContentAsksForAPriority)
{
    init_texts();
    const ContentCase& c = GetParam();
    // The default root lies in the home folder, so the fake home has to stand before the step is
    // built.
    ruvedtest::FakeHome home;
    RootFolderController step(static_cast<QWidget*>(nullptr));
    const QString root = QString::fromStdString(home.home() + "/Brindlecove");
    EXPECT_EQ(step.getRoot(), root) << "the default is in the home folder";
    if (c.create_root)
        std::filesystem::create_directories(root.toStdString());
    for (const std::string& dir : c.dirs)
        std::filesystem::create_directories(root.toStdString() + "/" + dir);
    for (const std::string& file : c.files)
        ruvedtest::write_file(root.toStdString() + "/" + file, "x");
    // Both spies are attached after the folder is filled and just before the check, so they count
    // what the check itself emits.
    QSignalSpy asked(&step, &RootFolderController::priorityRequested);
    QSignalSpy chosen(&step, &RootFolderController::prioritySelected);
    step.checkExistingContent();
    EXPECT_EQ(asked.count(), c.asks ? 1 : 0);
    // An assertion that ends the test, because reading the first call of an empty spy below would
    // go out of range.
    ASSERT_EQ(chosen.count(), c.asks ? 0 : 1);
    if (!c.asks) {
        // With nothing visible in the root there is nothing to choose between, so the step answers
        // in the user's place with SyncDirectionNone.
        EXPECT_EQ(chosen.at(0).at(1).value<SyncDirection>(), SyncDirectionNone);
    }
}

// A root holding nothing but .DS_Store counts as empty, while a subfolder without any file already
// counts as content. The names become part of the test names, so they must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Roots, RootContentTest,
                         ::testing::Values(ContentCase{"Missing", {}, {}, false, false},
                                           ContentCase{"Empty", {}, {}, true, false},
                                           ContentCase{"HiddenFilesOnly", {}, {".DS_Store"}, true, false},
                                           ContentCase{"OneEmptySubFolder", {"sub"}, {}, true, true},
                                           ContentCase{"OneFile", {}, {"a.txt"}, true, true}),
                         [](const auto& info) { return info.param.name; });

TEST(RootFolderStepTest, ACancelledChooserKeepsTheRootAndAChosenOneIsShown)
{
    init_texts();
    ruvedtest::FakeHome home;
    RootFolderController step(static_cast<QWidget*>(nullptr));
    auto* page = qobject_cast<RootFolderWidget*>(step.widget());
    const QString before = step.getRoot();
    // The chooser is replaced by a function, so no file dialog opens. An empty string is its
    // answer for a cancelled choice: both the controller's root and the path on the page must keep
    // their old value.
    step.setFolderChooser([](const QString&, const QString&) { return QString(); });
    QTest::mouseClick(page->rootFolderButton(), Qt::LeftButton);
    EXPECT_EQ(step.getRoot(), before);
    EXPECT_EQ(page->rootPath(), before);
    QString caption;
    // The caption is captured by reference to be compared after the click, so the variable has to
    // outlive the chooser's use.
    step.setFolderChooser([&caption](const QString& asked, const QString&) {
        caption = asked;
        return QStringLiteral("/chosen/place");
    });
    QTest::mouseClick(page->rootFolderButton(), Qt::LeftButton);
    EXPECT_EQ(step.getRoot(), QStringLiteral("/chosen/place"));
    EXPECT_EQ(page->rootPath(), QStringLiteral("/chosen/place"));
    EXPECT_EQ(caption, internationalizationmanager::get("TV_GUI_WIZARD_SELECT_ROOT_MSG"));
}

// Qt keeps override cursors on a stack: each setOverrideCursor pushes one and each
// restoreOverrideCursor pops one. Showing the page must empty that stack, whereas hiding it pops a
// single entry.
TEST(RootFolderStepTest, ShowingRemovesEveryOverrideCursorAndHidingOne)
{
    init_texts();
    RootFolderWidget page(nullptr);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // With two entries, a page that restored just once on showing would leave one behind and fail
    // the next check.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    page.show();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    page.hide();
    // Two were pushed and hiding took one, so one is left. The restore below removes it, which
    // also keeps the application-wide stack empty for the tests that follow.
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    QApplication::restoreOverrideCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

class PriorityDialogTest : public ::testing::Test
{
protected:
    // The dialog is made once the texts are loaded.
    PriorityDialogTest() : dialog((init_texts(), new SyncPriorityDialog(nullptr, Qt::WA_DeleteOnClose))) {}
    // A QPointer turns null when its object is destroyed, so a test can see whether the dialog
    // survived, and the delete in the destructor then does nothing.
    QPointer<SyncPriorityDialog> dialog;
    ~PriorityDialogTest() override { delete dialog.data(); }
};

TEST_F(PriorityDialogTest, AcceptingUntouchedSendsMerge)
{
    QSignalSpy chosen(dialog.data(), &SyncPriorityDialog::prioritySelected);
    const QString root = QStringLiteral("/home/jane.martin-delacroix/Documents/Brindlecove Ruved");
    dialog->show(root);
    EXPECT_EQ(dialog->shownPath(), root);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Brindlecove Ruved"));
    EXPECT_EQ(guitest::layout_report(dialog.data()), "");
    EXPECT_TRUE(setuptest::save_picture(dialog.data(), QStringLiteral("setup-4-sync-priority")));
    QTest::mouseClick(dialog->acceptButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), root);
    // No button was touched, so the dialog's initial choice is sent, and that is
    // SyncDirectionNone.
    EXPECT_EQ(chosen.at(0).at(1).value<SyncDirection>(), SyncDirectionNone);
}

// The same dialog object serves both questions. Cancel sends nothing but leaves the radio button
// as clicked, and the next show replaces the path alone: the answer pairs /root/b with the choice
// made for /root/a.
TEST_F(PriorityDialogTest, CancelKeepsTheChoiceForTheNextQuestion)
{
    QSignalSpy chosen(dialog.data(), &SyncPriorityDialog::prioritySelected);
    dialog->show(QStringLiteral("/root/a"));
    QTest::mouseClick(dialog->localButton(), Qt::LeftButton);
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(chosen.count(), 0);
    dialog->show(QStringLiteral("/root/b"));
    EXPECT_TRUE(dialog->localButton()->isChecked());
    QTest::mouseClick(dialog->acceptButton(), Qt::LeftButton);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), QStringLiteral("/root/b"));
    EXPECT_EQ(chosen.at(0).at(1).value<SyncDirection>(), SyncDirectionLocal);
}

// The window's close button and Escape hide the dialog like cancel: it stays
// for the next question although it carries delete-on-close.
TEST_F(PriorityDialogTest, CloseAndEscapeOnlyHideIt)
{
    QSignalSpy chosen(dialog.data(), &SyncPriorityDialog::prioritySelected);
    dialog->show(QStringLiteral("/root/a"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.data()));
    QTest::keyClick(dialog.data(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    dialog->show(QStringLiteral("/root/a"));
    dialog->close();
    // Delete-on-close destroys a widget through a deferred delete event, not inside close().
    // Handling such events here makes a destruction visible to the QPointer; without this line the
    // next check would pass for a dialog still waiting to be deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(dialog.isNull()) << "closing destroyed the dialog";
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(chosen.count(), 0);
    // The choice is made while the dialog is hidden, and the next show has to keep it.
    QTest::mouseClick(dialog->remoteButton(), Qt::LeftButton);
    dialog->show(QStringLiteral("/root/c"));
    QTest::mouseClick(dialog->acceptButton(), Qt::LeftButton);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(1).value<SyncDirection>(), SyncDirectionRemote);
}

// The text is built as a bold part, a plain part and an italic part with line breaks between them.
// An empty key keeps the italic tags and puts nothing inside.
TEST(PriorityDialogTexts, AnEmptyItalicKeyLeavesTheItalicPartEmpty)
{
    init_texts();
    EXPECT_EQ(
        SyncPriorityDialog::getChoiceText("TV_GUI_NEW_SYNC_LOCAL_BOLD", "TV_GUI_NEW_SYNC_LOCAL", QString()),
        QStringLiteral("<b>Privilege my computer</b><br>Files on your platform will be replaced by the files "
                       "on your computer.<br><i></i>"));
}

// One typed address with the three results expected from it: the text to store, the port and
// whether TLS is used.
struct AddressCase
{
    std::string name;
    QString typed;
    QString host;
    int port;
    bool tls;
};

class AddressTest : public ::testing::TestWithParam<AddressCase>
{
};

TEST_P(AddressTest, IsStoredAsTheBareHost)
{
    const AddressCase& c = GetParam();
    // In the cases without a usable port, 443 is also the expected result, so they show that the
    // port is left at this value. tls starts as false, so each case expecting true needs
    // cleanAddress to set it.
    int port = 443;
    bool tls = false;
    EXPECT_EQ(PlatformController::cleanAddress(c.typed, &port, &tls), c.host);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(tls, c.tls);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressTest,
    ::testing::Values(AddressCase{"BlanksSchemeAndSlashes", "  https://drive.example.com///  ",
                                  "drive.example.com", 443, true},
                      AddressCase{"PlainHttpToAnotherMachineStaysTls", "http://drive.example.com",
                                  "drive.example.com", 443, true},
                      AddressCase{"PlainHttpToThisMachine", "http://127.0.0.1:8780/", "127.0.0.1", 8780,
                                  false},
                      AddressCase{"PlainHttpToLocalhost", "http://localhost:8780", "localhost", 8780, false},
                      AddressCase{"ThisMachineWithoutSchemeIsTls", "127.0.0.1:8780", "127.0.0.1", 8780, true},
                      AddressCase{"PathKeptWithoutTrailingSlashes", "https://drive.example.com/org//",
                                  "drive.example.com/org", 443, true},
                      AddressCase{"CapitalSchemeStays", "HTTPS://drive.example.com",
                                  "HTTPS://drive.example.com", 443, true},
                      AddressCase{"PortOfALocalPlatform", "https://127.0.0.1:8443/", "127.0.0.1", 8443, true},
                      AddressCase{"PortOutOfRangeStays", "127.0.0.1:70000", "127.0.0.1:70000", 443, true},
                      AddressCase{"Empty", "   ", "", 443, true}),
    [](const auto& info) { return info.param.name; });

} // namespace

} // namespace RUVED_UNITY_ID
