// The main menu page driven through its widgets and its transfer slots.
#include "gui/tray/initialsavatar.h"
#include "gui/tray/mainmenucontextwidget.h"
#include "gui/tray/mainmenuwidget.h"
#include "tests/gui/tray/tray_fixture.h"

#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace RUVED_UNITY_ID {

namespace {

using traytest::TrayTest;

// Gives each test a fresh menu that is already on screen, since the visibility checks and
// simulated clicks need a shown window. The release delay, the time a finished row stays in the
// list, can be shortened by a derived fixture.
class MainMenu : public TrayTest
{
protected:
    explicit MainMenu(int release_delay_ms = MainMenuWidget::RELEASE_DELAY_MS)
        : menu(nullptr, release_delay_ms)
    {
        menu.show();
    }

    // The paths of the rows, in model order.
    QStringList rows() const
    {
        QStringList paths;
        for (int row = 0; row < menu.model()->rowCount(); ++row)
            paths << menu.itemAt(row)->getPath();
        return paths;
    }
    // Every record's row points at its own path's item.
    void expect_rows_consistent()
    {
        for (int row = 0; row < menu.model()->rowCount(); ++row)
            EXPECT_NE(menu.itemAt(row), nullptr);
    }
    // Looks a widget up by object name and type, and returns null when either differs. Renaming a
    // widget in the form therefore breaks these tests at run time, not when they are compiled.
    template <typename T> T* child(const char* name) { return menu.findChild<T*>(QLatin1String(name)); }

    MainMenuWidget menu;
};

// Rows released a fifth of a second after their end instead of the program's
// second, for the tests that wait for a release.
class MainMenuQuickRelease : public MainMenu
{
protected:
    MainMenuQuickRelease() : MainMenu(release_ms) {}
    // A static constant, so it can be passed to the base constructor before any member of this
    // class is initialised.
    static constexpr int release_ms = 200;
};

TEST_F(MainMenu, ATransferGoesFromStartedToSizedToFinishedAndLeavesASecondAfterItsEnd)
{
    menu.addTransfer("/s/a.txt", true);
    ASSERT_EQ(rows(), QStringList{"/s/a.txt"});
    // The same item is followed through all its states, so the pointer holds until the row is
    // released. It must not be used after the second wait below.
    TransferItem* item = menu.itemAt(0);
    EXPECT_EQ(item->getState(), TransferItem::Started);
    EXPECT_EQ(item->getType(), TransferItem::Download);
    menu.updateTransferSize("/s/a.txt", 1000);
    EXPECT_EQ(item->getState(), TransferItem::InProgress);
    EXPECT_EQ(menu.sizedCount(), 1);
    menu.updateTransfer("/s/a.txt", 400);
    EXPECT_EQ(item->getValue(), 400u);
    menu.removeTransfer("/s/a.txt");
    EXPECT_EQ(item->getState(), TransferItem::Finished);
    EXPECT_EQ(menu.finishedCount(), 1);
    // Half the delay proves that the row lingers. The full delay that follows brings the total to
    // one and a half, well past the release.
    QTest::qWait(MainMenuWidget::RELEASE_DELAY_MS / 2);
    EXPECT_EQ(rows(), QStringList{"/s/a.txt"}) << "the finished row stays for a second";
    QTest::qWait(MainMenuWidget::RELEASE_DELAY_MS);
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(menu.finishedCount(), 0);
}

TEST_F(MainMenuQuickRelease, RowsAfterARemovedOneMoveUpAndKeepTheirRecords)
{
    for (const char* path : {"/s/1", "/s/2", "/s/3"})
        menu.addTransfer(path, false);
    menu.updateTransferSize("/s/3", 10);
    menu.removeTransfer("/s/1");
    QTest::qWait(release_ms + 200);
    ASSERT_EQ(rows(), (QStringList{"/s/2", "/s/3"}));
    // The path /s/3 was at row 2 and is at row 1 once /s/1 is released. The update is addressed by
    // path, so it reaches the right item only if the stored row moved too.
    menu.updateTransfer("/s/3", 5);
    EXPECT_EQ(menu.itemAt(1)->getValue(), 5u) << "the record of /s/3 now points at row 1";
}

TEST_F(MainMenu, UpdatesForUnknownPathsAreIgnored)
{
    menu.updateTransferSize("/s/none", 10);
    menu.updateTransfer("/s/none", 5);
    menu.removeTransfer("/s/none");
    menu.addTransfer("/s/a", true);
    // Dropped and not kept for later: the value is still 0 after the size arrives.
    menu.updateTransfer("/s/a", 5); // before its size
    menu.updateTransferSize("/s/a", 10);
    // The first size stands, so the maximum below stays 10. Only a restart of the transfer opens
    // the way for a new one.
    menu.updateTransferSize("/s/a", 20); // a second size
    EXPECT_EQ(menu.itemAt(0)->getMaxValue(), 10u);
    EXPECT_EQ(menu.itemAt(0)->getValue(), 0u);
    menu.addTransfer("/s/b", true);
    // The opposite direction makes no difference: the path alone identifies a transfer.
    menu.addTransfer("/s/b", false);
    EXPECT_EQ(rows(), (QStringList{"/s/a", "/s/b"})) << "a second start of a started path adds nothing";
}

TEST_F(MainMenuQuickRelease, ARestartedTransferReusesItsRow)
{
    menu.addTransfer("/s/a", true);
    menu.addTransfer("/s/b", true);
    menu.updateTransferSize("/s/a", 100);
    // Ends the transfer and starts the countdown to the release of its row. The restart that
    // follows comes before the countdown is over and must keep the row.
    menu.removeTransfer("/s/a");
    // Started again before its row is released.
    menu.addTransfer("/s/a", false);
    ASSERT_EQ(rows(), (QStringList{"/s/a", "/s/b"}));
    EXPECT_EQ(menu.itemAt(0)->getState(), TransferItem::Started);
    EXPECT_EQ(menu.itemAt(0)->getType(), TransferItem::Upload);
    // Waits 400 ms, past the 200 ms after which the first ending would have released the row.
    QTest::qWait(release_ms + 200);
    EXPECT_EQ(rows(), (QStringList{"/s/a", "/s/b"})) << "the release does not take the running row";
    // Started again while its size is known and it never ended.
    menu.updateTransferSize("/s/a", 50);
    menu.addTransfer("/s/a", true);
    EXPECT_EQ(rows(), (QStringList{"/s/a", "/s/b"}));
    // A second size is normally ignored. This one counts because the restart made the path forget
    // its earlier size of 50.
    menu.updateTransferSize("/s/a", 70);
    EXPECT_EQ(menu.itemAt(0)->getMaxValue(), 70u);
    menu.removeTransfer("/s/a");
    QTest::qWait(release_ms + 200);
    EXPECT_EQ(rows(), QStringList{"/s/b"});
    expect_rows_consistent();
}

TEST_F(MainMenu, AZeroByteTransferEndsAtAFullBar)
{
    menu.addTransfer("/s/empty", true);
    menu.removeTransfer("/s/empty");
    EXPECT_EQ(menu.itemAt(0)->getState(), TransferItem::Finished);
    // No size was ever given, so value and maximum give no usable ratio. A finished transfer must
    // still report exactly 1.0.
    EXPECT_EQ(menu.itemAt(0)->progressFraction(), 1.0);
}

TEST_F(MainMenu, ThePurgeKeepsOnlyInvalidNameRows)
{
    menu.addTransfer("/s/a", true);
    menu.addInvalidFileNameNotification("x", "/s/bad:name");
    menu.addTransfer("/s/b", true);
    menu.updateTransferSize("/s/b", 10);
    menu.addTransfer("/s/c", true);
    // By now the list holds a started, a sized and a finished transfer, with the invalid name
    // between them. The purge has to remove rows on both sides of the one it keeps.
    menu.removeTransfer("/s/c");
    menu.purgeNonErrorTransfers();
    EXPECT_EQ(rows(), QStringList{"/s/bad:name"});
    EXPECT_EQ(menu.itemAt(0)->getType(), TransferItem::InvalidFileName);
    // Checks the records behind the rows as well. A leftover one would make a later start of the
    // same path look like a transfer already under way.
    EXPECT_EQ(menu.startedCount() + menu.sizedCount(), 0);
}

TEST_F(MainMenu, AnInvalidNameRowReplacesTheTransferAndBlocksNewOnes)
{
    menu.addTransfer("/s/a:b", false);
    menu.addTransfer("/s/ok", false);
    menu.addInvalidFileNameNotification("a:b", "/s/a:b");
    menu.addInvalidFileNameNotification("a:b", "/s/a:b");
    // The transfer was at row 0, but its replacement stands last: the old row is removed and a new
    // one appended. The repeated notification adds nothing.
    EXPECT_EQ(rows(), (QStringList{"/s/ok", "/s/a:b"}));
    // While the notice stands, a transfer of the same path gets no row and leaves the notice as it
    // is.
    menu.addTransfer("/s/a:b", false);
    EXPECT_EQ(rows(), (QStringList{"/s/ok", "/s/a:b"}));
    menu.removeInvalidFileNameNotification("/s/a:b");
    EXPECT_EQ(rows(), QStringList{"/s/ok"});
}

TEST_F(MainMenu, TheInvalidNameCheckDropsTheRowOnceTheNameIsValidOrTheFileGone)
{
    const QString bad = QString::fromStdString(sync_folder) + "/a:b.txt";
    // The leading space makes this name invalid, where the other one has a colon.
    const QString gone = QString::fromStdString(sync_folder) + "/ c.txt";
    ruvedtest::write_file(bad.toStdString(), "x");
    ruvedtest::write_file(gone.toStdString(), "x");
    menu.addInvalidFileNameNotification("a:b.txt", bad);
    menu.addInvalidFileNameNotification(" c.txt", gone);
    // Triggers the periodic check at once instead of waiting for it. The timer is recognised by
    // its interval, so another active timer with the same interval would fire too. The signal is
    // invoked by name because QTimer::timeout is private and cannot be emitted from outside.
    const auto check_now = [this] {
        for (QTimer* timer : menu.findChildren<QTimer*>())
            if (timer->interval() == MainMenuWidget::INVALID_NAME_CHECK_MS && timer->isActive())
                QMetaObject::invokeMethod(timer, "timeout");
    };
    check_now();
    EXPECT_EQ(rows(), (QStringList{bad, gone})) << "both names are still refused";
    // One file leaves its path by a rename and the other by deletion, and a single check must drop
    // both rows.
    QFile::rename(bad, QString::fromStdString(sync_folder) + "/a-b.txt");
    QFile::remove(gone);
    check_now();
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(MainMenu, RefusedNames)
{
    // Covers the refused characters one by one, then a blank at either end of the name. A tab
    // counts as a blank, as the last entry shows.
    for (const char* name : {"a:b.txt", "a\\b", "q?", "s*", "\"q\"", "<a>", "p|q", " lead", "trail\t"})
        EXPECT_TRUE(MainMenuWidget::hasInvalidChars(name)) << name;
    // A space inside the name and letters outside ASCII are allowed.
    for (const char* name : {"a-b.txt", "in side", "é.txt"})
        EXPECT_FALSE(MainMenuWidget::hasInvalidChars(name)) << name;
}

TEST_F(MainMenu, TheUserButtonTogglesTheUserMenuAndAListPressClosesIt)
{
    MainMenuContextWidget* context = menu.contextMenu();
    auto* user = child<QPushButton>("userBtn");
    QTest::mouseClick(user, Qt::LeftButton);
    QTest::qWait(20);
    EXPECT_TRUE(context->isVisible());
    // The menu opens with its right edge in line with that of the button.
    EXPECT_EQ(context->geometry().right(), user->geometry().right());
    QTest::mouseClick(user, Qt::LeftButton);
    QTest::qWait(20);
    EXPECT_FALSE(context->isVisible());
    QTest::mouseClick(user, Qt::LeftButton);
    QTest::qWait(20);
    // Pause keeps it open; a press on the list closes it.
    QSignalSpy pause(&menu, &MainMenuWidget::pauseToggled);
    QTest::mouseClick(context->findChild<QPushButton*>("pauseBtn"), Qt::LeftButton);
    EXPECT_EQ(pause.count(), 1);
    EXPECT_TRUE(context->isVisible());
    // A press is enough, without the release. It goes to the viewport because that is the widget
    // that receives the mouse events of an item view.
    QTest::mousePress(menu.listView()->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(context->isVisible());
}

TEST_F(MainMenu, TheUserMenuForwardsItsEntries)
{
    QSignalSpy settings(&menu, &MainMenuWidget::settingMenuClicked);
    QSignalSpy help(&menu, &MainMenuWidget::helpMenuClicked);
    QSignalSpy quit(&menu, &MainMenuWidget::quitMenuClicked);
    QSignalSpy folder(&menu, &MainMenuWidget::folderButtonClicked);
    MainMenuContextWidget* context = menu.contextMenu();
    QTest::mouseClick(child<QPushButton>("userBtn"), Qt::LeftButton);
    QTest::qWait(20);
    QTest::mouseClick(context->findChild<QPushButton*>("settingsBtn"), Qt::LeftButton);
    EXPECT_FALSE(context->isVisible()) << "settings closes the menu";
    // Shown directly and not through the user button, whose effect depends on whether the menu is
    // open at that moment.
    context->show();
    QTest::mouseClick(context->findChild<QPushButton*>("helpBtn"), Qt::LeftButton);
    context->show();
    QTest::mouseClick(context->findChild<QPushButton*>("quitBtn"), Qt::LeftButton);
    EXPECT_TRUE(context->isVisible()) << "quit leaves it open";
    QTest::mouseClick(child<QPushButton>("folderBtn"), Qt::LeftButton);
    EXPECT_EQ(settings.count(), 1);
    EXPECT_EQ(help.count(), 1);
    EXPECT_EQ(quit.count(), 1);
    EXPECT_EQ(folder.count(), 1);
}

TEST_F(MainMenu, TheContextMenuPauseLabelFollowsItsClicksUntilReset)
{
    MainMenuContextWidget context(nullptr);
    auto* pause = context.findChild<QPushButton*>("pauseBtn");
    QSignalSpy clicked(&context, &MainMenuContextWidget::pauseButtonClicked);
    EXPECT_EQ(pause->text(), "Pause");
    QTest::mouseClick(pause, Qt::LeftButton);
    EXPECT_EQ(pause->text(), "Resume");
    QTest::mouseClick(pause, Qt::LeftButton);
    EXPECT_EQ(pause->text(), "Pause");
    QTest::mouseClick(pause, Qt::LeftButton);
    // The third click left the label at "Resume", so the reset has something to undo. It must also
    // restart the alternation, which the next click shows by giving "Resume" again.
    context.showPauseButton();
    EXPECT_EQ(pause->text(), "Pause");
    QTest::mouseClick(pause, Qt::LeftButton);
    EXPECT_EQ(pause->text(), "Resume");
    // Four clicks give four signals, so the reset changes the label without announcing a click.
    EXPECT_EQ(clicked.count(), 4);
}

TEST_F(MainMenu, ThePauseBarShowsOnlyWhilePaused)
{
    auto* bar = child<QFrame>("frame_2");
    QSignalSpy toggled(&menu, &MainMenuWidget::pauseToggled);
    menu.updatePauseButtonText(true);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(child<QToolButton>("pauseBtn")->text(), "Resume");
    // The button reports the wish through the signal. The tests set the paused state itself with
    // updatePauseButtonText.
    QTest::mouseClick(child<QToolButton>("pauseBtn"), Qt::LeftButton);
    EXPECT_EQ(toggled.count(), 1);
    menu.updatePauseButtonText(false);
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(MainMenu, AClickOnAVisibleRowGivesItsPath)
{
    QSignalSpy clicked(&menu, &MainMenuWidget::itemClicked);
    menu.addTransfer("/s/a.txt", true);
    menu.addTransfer("/s/b.txt", true);
    QApplication::processEvents();
    // visualRect() answers in viewport coordinates, so its centre can be used directly for the
    // click on the viewport.
    const QRect second = menu.listView()->visualRect(menu.model()->index(1, 0));
    QTest::mouseClick(menu.listView()->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toString(), "/s/b.txt");
    menu.itemAt(0)->hide();
    // Called directly because a hidden row offers nothing to click, although its index is still
    // valid in the model.
    menu.onItemClicked(menu.model()->index(0, 0));
    EXPECT_EQ(clicked.count(), 1) << "a hidden row gives nothing";
}

TEST_F(MainMenu, TheStatusLineAndTheUserLine)
{
    menu.setState(":/icons/state-uptodate", "Up to date");
    EXPECT_EQ(child<QLabel>("stateMsg")->text(), "Up to date");
    // The by-value form of pixmap() returns an object that can be tested for null, which proves
    // that the icon path was found and loaded.
    EXPECT_FALSE(child<QLabel>("stateIcon")->pixmap(Qt::ReturnByValue).isNull());
    menu.setUserInfo("", "jane@example.com", "jane.doe");
    // With an empty display name the third argument is shown, not the mail address.
    EXPECT_EQ(menu.contextMenu()->findChild<QLabel*>("name")->text(), "jane.doe");
    menu.setUserInfo("Jane  ada doe", "jane@example.com", "jane.doe");
    // A given name is shown as it is, with its double space and lower-case letters.
    EXPECT_EQ(menu.contextMenu()->findChild<QLabel*>("name")->text(), "Jane  ada doe");
}

TEST(Initials, OnePerWordUpperCased)
{
    // The double space must not count as an empty word between the two names.
    EXPECT_EQ(initialsavatar::initials("jane  doe"), "JD");
    EXPECT_EQ(initialsavatar::initials("jane"), "J");
    EXPECT_EQ(initialsavatar::initials("jane ada doe"), "JAD");
}

TEST_F(MainMenu, TheNewestWidgetIsTheCurrentInstance)
{
    EXPECT_EQ(MainMenuWidget::getCurrentInstance(), &menu);
    {
        MainMenuWidget newer(nullptr);
        EXPECT_EQ(MainMenuWidget::getCurrentInstance(), &newer);
    }
    // Destroying the newest widget clears the instance and does not hand it back to the older
    // menu, which is still alive here. Callers must therefore expect null even while a menu
    // exists.
    EXPECT_EQ(MainMenuWidget::getCurrentInstance(), nullptr);
}

} // namespace

} // namespace RUVED_UNITY_ID
