// The activity view's lists and tab menu, driven through their widgets.
#include "gui/activity/activitypages.h"
#include "gui/activity/activityservices.h"
#include "gui/activity/errorcards.h"
#include "gui/activity/errorslist.h"
#include "gui/activity/recentslist.h"
#include "gui/activity/transferrows.h"
#include "gui/activity/transferslist.h"
#include "gui/tolvanebutton.h"
#include "tests/gui/activity/activity_fixture.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <filesystem>
#include <fstream>

namespace RUVED_UNITY_ID {

namespace {

using activitytest::ActivityTest;

// The base fixture is built before the page and torn down after it, so the widgets live entirely
// within the services' lifetime. The page must also stay declared above the list pointer taken
// from it.
class ErrorsListTest : public ActivityTest
{
protected:
    ErrorsTab page{nullptr};
    TolvaneErrorsList* list = page.list();
};

TEST_F(ErrorsListTest, TheEmptyTextFollowsTheCards)
{
    // isHidden() is used because the page is never shown here: isVisible() would be false for
    // every child and prove nothing.
    EXPECT_FALSE(page.empty_label()->isHidden());
    list->add_invalid_case_error(1, "/a", {});
    EXPECT_TRUE(page.empty_label()->isHidden());
    list->add_insufficient_local_storage(2, {});
    list->remove_error(1);
    EXPECT_TRUE(page.empty_label()->isHidden()) << "one card is left";
    // Removing or updating an id that has no card must change nothing; the count stays at 1.
    list->remove_error(99);
    list->notify_error_retry_status(99, false);
    EXPECT_EQ(1, list->count());
    list->remove_error(2);
    EXPECT_EQ(0, list->count());
    EXPECT_FALSE(page.empty_label()->isHidden());
}

TEST_F(ErrorsListTest, CardsComeInOrderAndASecondAddOfAnIdMakesASecondRow)
{
    list->add_path2long_error(5, "/a/first", "https://drive.example.com/#docs/1", {});
    list->addInsufficientRemoteRight(6, "/a/second", {});
    // Id 5 is used again on purpose. The rows are now 5, 6, 5, and an id does not identify a
    // single row.
    list->add_invalid_remote_name_error(5, "/a/third", {});
    ASSERT_EQ(3, list->count());
    EXPECT_EQ(QSize(400, 175), list->item(0)->sizeHint());
    EXPECT_NE(nullptr, dynamic_cast<PathTooLongErrorWidget*>(list->card_at(0)));
    EXPECT_NE(nullptr, dynamic_cast<InsufficientRemoteRightWidget*>(list->card_at(1)));
    // Removal takes the first match from the top, so 5, 6, 5 becomes 6, 5 and the invalid-name
    // card ends up in row 1.
    list->remove_error(5);
    ASSERT_EQ(2, list->count());
    EXPECT_NE(nullptr, dynamic_cast<InvalidRemoteNameErrorWidget*>(list->card_at(1)))
        << "only the upper row of the id went";
}

TEST_F(ErrorsListTest, ARetryStatusReachesTheCard)
{
    error_callback callbacks;
    int retries = 0;
    callbacks.retry = std::make_shared<const std::function<void()>>([&retries] { ++retries; });
    list->add_insufficient_remote_storage(8, remote_storage_error_type::platform_space, "", "", 1, 2,
                                          callbacks);
    ErrorBaseWidget* card = list->card(8);
    ASSERT_NE(nullptr, card);
    QTest::mouseClick(card->action_button(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(1, retries);
    // True means a retry is under way, which blocks a second click; false ends it and gives the
    // button back.
    list->notify_error_retry_status(8, true);
    EXPECT_FALSE(card->action_button()->isEnabled());
    list->notify_error_retry_status(8, false);
    EXPECT_TRUE(card->action_button()->isEnabled());
}

TEST_F(ErrorsListTest, ThousandsOfErrorsBuildOnlyTheCardsInViewAndKeepAClickedButtonDisabled)
{
    // Cards are built for the rows in view, so the page has to be on screen for the limits below
    // to mean anything.
    page.show();
    int retries = 0;
    error_callback callbacks;
    callbacks.retry = std::make_shared<const std::function<void()>>([&retries] { ++retries; });
    for (unsigned int id = 1; id <= 5000; ++id)
        list->add_insufficient_local_storage(id, callbacks);
    QCoreApplication::processEvents();
    EXPECT_EQ(5000, list->count());
    // All 5000 rows exist as items, but only a dozen card widgets at most may be built for them.
    EXPECT_LE(list->built_cards(), 12u);
    QTest::mouseClick(list->card(1)->action_button(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_EQ(1, retries);
    // Scrolling to the end discards the card just clicked, so its disabled button can no longer be
    // what remembers the retry.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    EXPECT_LE(list->built_cards(), 12u) << "the cards scrolled away went";
    list->verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    // The card is fetched again by id, because a pointer kept from before the scrolling could
    // dangle. The new widget must take its disabled state from what the list remembers for id 1.
    EXPECT_FALSE(list->card(1)->action_button()->isEnabled()) << "a retry under way stays under way";
    list->notify_error_retry_status(1, false);
    EXPECT_TRUE(list->card(1)->action_button()->isEnabled());
}

class RecentsListTest : public ActivityTest
{
protected:
    RecentsTab page{nullptr};
    TolvaneRecentsList* list = page.list();
};

TEST_F(RecentsListTest, KeepsTheTenNewestNewestOnTop)
{
    EXPECT_FALSE(page.empty_label()->isHidden());
    for (int i = 1; i <= 12; ++i)
        list->add_recent_transfer("/home/jane/f" + std::to_string(i) + ".txt");
    // Twelve paths go in and ten stay: f1 and f2 drop off the bottom, leaving f12 in row 0 and f3
    // in row 9.
    ASSERT_EQ(TolvaneRecentsList::max_rows, list->count());
    EXPECT_EQ("/home/jane/f12.txt", list->row(0)->path());
    EXPECT_EQ("/home/jane/f3.txt", list->row(9)->path());
    EXPECT_TRUE(page.empty_label()->isHidden());
    // The repeated path enters at row 0 and pushes the earlier f12 down to row 1; duplicates are
    // not merged.
    list->add_recent_transfer("/home/jane/f12.txt");
    EXPECT_EQ("/home/jane/f12.txt", list->row(1)->path()) << "the same path twice gives two rows";
}

TEST_F(RecentsListTest, ALongNameIsCutAtItsEndAndKeepsThePathAsTooltip)
{
    // 120 letters cannot fit the button, so the visible text must be shortened while the tooltip
    // still gives the whole path.
    const std::string path = "/home/jane/" + std::string(120, 'n') + ".txt";
    list->add_recent_transfer(path);
    const QString shown = list->row(0)->file_name_button()->text();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("..."))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("nnn")));
    EXPECT_EQ(QString::fromStdString(path), list->row(0)->file_name_button()->toolTip());
}

TEST_F(RecentsListTest, OpensDocumentsAndOnlyRevealsProgramsAndDesktopFiles)
{
    const std::string folder = home.home() + "/Brindlecove";
    std::filesystem::create_directories(folder);
    // The space, dollar sign and brackets check that the name reaches the desktop as plain data,
    // with nothing in it expanded or lost.
    const std::string document = folder + "/report $(id).pdf";
    const std::string program = folder + "/setup.sh";
    const std::string launcher = folder + "/app.desktop";
    for (const std::string& path : {document, program, launcher})
        std::ofstream(path) << "x";
    // Only the script gets the execute permission. The desktop file has none and must still be
    // revealed rather than opened.
    std::filesystem::permissions(program, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    // The newest row is on top, so adding in this order puts the document in row 0, the program in
    // row 1 and the launcher in row 2. The clicks below follow that order.
    for (const std::string& path : {launcher, program, document})
        list->add_recent_transfer(path);
    for (int row = 0; row < 3; ++row)
        QTest::mouseClick(list->row(row)->file_name_button(), Qt::LeftButton);
    ASSERT_EQ(1u, desktop->opened().size());
    // Comparing as URLs checks the address after parsing, so a difference in how the characters
    // are written does not matter.
    EXPECT_EQ(QUrl::fromLocalFile(QString::fromStdString(document)),
              QUrl(QString::fromStdString(desktop->opened().front())));
    EXPECT_EQ((std::vector<std::string>{program, launcher}), desktop->revealed());
    QTest::mouseClick(list->row(0)->open_folder_button(), Qt::LeftButton);
    EXPECT_EQ(document, desktop->revealed().back());
}

// order() reads the ids from top to bottom, and running() adds a row already in progress, so each
// test can state its expected sequence as a plain list of ids.
class TransfersListTest : public ActivityTest
{
protected:
    TransfersTab page{nullptr};
    TolvaneTransfersList* list = page.list();

    std::vector<unsigned int> order() const
    {
        std::vector<unsigned int> ids;
        for (int i = 0; i < list->count(); ++i)
            ids.push_back(list->row(i)->id());
        return ids;
    }
    void running(unsigned int id)
    {
        list->add_transfer_in_progress(id, "/a/f" + std::to_string(id), "1 Ko", 0,
                                       TransferDirection::DOWNLOAD, "", "", false);
    }
};

TEST_F(TransfersListTest, RunningRowsComeFirstThenTheLatestPrioritised)
{
    list->add_transfer_in_standby(4, "/a/s4");
    running(7);
    running(3);
    list->add_transfer_in_standby(5, "/a/s5");
    list->add_transfer_in_standby(9, "/a/s9");
    list->add_transfer_in_standby(2, "/a/s2");
    // Running rows come first in ascending id (3, 7), then the waiting ones, also ascending (2, 4,
    // 5, 9), whatever the order in which they were added.
    EXPECT_EQ((std::vector<unsigned int>{3, 7, 2, 4, 5, 9}), order());
    list->prioritizeTransfer(5);
    // The latest request wins: 5 moves to the head of the waiting rows and then 9 goes above it.
    // Neither passes a running row.
    list->prioritizeTransfer(9);
    EXPECT_EQ((std::vector<unsigned int>{3, 7, 9, 5, 2, 4}), order());
}

TEST_F(TransfersListTest, FiftyRowsAtMostAndTheEmptyTextFollowsTheRows)
{
    for (unsigned int id = 1; id <= 50; ++id)
        running(id);
    // The list is full, so both a waiting and a running transfer are turned away.
    list->add_transfer_in_standby(51, "/a/s");
    running(52);
    EXPECT_EQ(50, list->count());
    list->delete_transfer(1000);
    EXPECT_EQ(50, list->row_count());
    // Ending at 0 also shows that 51 and 52 were dropped and not set aside to fill the freed rows.
    for (unsigned int id = 1; id <= 50; ++id)
        list->delete_transfer(id);
    EXPECT_EQ(0, list->count());
    EXPECT_FALSE(page.empty_label()->isHidden());
}

TEST_F(TransfersListTest, UpdatesReachTheRunningRow)
{
    running(3);
    // The shown percentage is cut, not rounded: 42.9 reads "42%".
    list->update_transfer_in_progress(3, 42.9, "1 Ko/s", "2 min");
    // The cast holds because the only row was added as a running transfer; a waiting row would be
    // another kind of widget.
    auto* row = static_cast<TransferInProgress*>(list->itemWidget(list->item(0)));
    EXPECT_EQ(QStringLiteral("42%"), row->percent_label()->text());
    EXPECT_EQ(QStringLiteral("2 min"), row->eta_label()->text());
    list->mark_transfers_as_paused(true);
    EXPECT_EQ(QStringLiteral("Paused"), row->speed_label()->text());
    list->update_transfer_in_progress(3, 60, "9 Ko/s", "1 min");
    EXPECT_EQ(QStringLiteral("Paused"), row->speed_label()->text()) << "a paused row keeps its text";
    EXPECT_EQ(QStringLiteral("60%"), row->percent_label()->text()) << "while its bar moves";
}

// Expected results for one percentage: the bar's value, the text shown and the place of the
// percentage label.
struct percent_case
{
    std::string name;
    double percent;
    int bar;
    QString text;
    QRect label;
};

class PercentRows : public ActivityTest, public ::testing::WithParamInterface<percent_case>
{
};

TEST_P(PercentRows, BarValueTextAndLabelPlace)
{
    TransferInProgress row(1, "/a/b.bin", "1 Mo", TransferDirection::UPLOAD, false);
    row.set_percent(GetParam().percent);
    EXPECT_EQ(GetParam().bar, row.bar()->value());
    EXPECT_EQ(GetParam().text, row.percent_label()->text());
    EXPECT_EQ(GetParam().label, row.percent_label()->geometry());
}

// The expected bar values fit percent × 3.61, cut to a whole number: 7.2 gives 25 and 7.3 gives
// 26. The label's x is the bar value minus 15 up to 25 (25 - 15 = 10), and minus 45 from 26 on (26
// - 45 = -19, 361 - 45 = 316). Inputs of 250 and -5 behave like 100 and 0.
INSTANTIATE_TEST_SUITE_P(
    Values, PercentRows,
    ::testing::Values(percent_case{"JustBeforeInside", 7.2, 25, QStringLiteral("7%"), QRect(10, 32, 50, 16)},
                      percent_case{"Inside", 7.3, 26, QStringLiteral("7%"), QRect(-19, 32, 50, 16)},
                      percent_case{"Whole", 100, 361, QStringLiteral("100%"), QRect(316, 32, 50, 16)},
                      percent_case{"AboveIsClamped", 250, 361, QStringLiteral("100%"),
                                   QRect(316, 32, 50, 16)},
                      percent_case{"BelowIsClamped", -5, 0, QStringLiteral("0%"), QRect(-15, 32, 50, 16)}),
    [](const ::testing::TestParamInfo<percent_case>& info) { return info.param.name; });

TEST_F(ActivityTest, TheRemainingTimeMovesIntoTheBarPastHalfOnce)
{
    TransferInProgress row(1, "/a/b.bin", "1 Mo", TransferDirection::DOWNLOAD, false);
    // Exactly 50 still leaves the remaining time at its first place; the move needs more than
    // half, as 50.01 shows.
    row.set_percent(50);
    EXPECT_EQ(190, row.eta_label()->x());
    row.set_percent(50.01);
    EXPECT_EQ(QPoint(15, 30), row.eta_label()->pos());
    // The property changes along with the position, so a style sheet can select the look for text
    // lying over the bar.
    EXPECT_EQ(QStringLiteral("inprogressbar"),
              row.eta_label()->property("TransferInProgressEtaText").toString());
    row.set_eta("");
    row.set_eta("3 s");
    row.set_eta("");
    EXPECT_EQ(QStringLiteral("3 s"), row.eta_label()->text()) << "an empty time leaves the last one";
}

class TabMenuTest : public ActivityTest
{
protected:
    QWidget window;
    // The menu is given the window's address as it is created, so the window must stay declared
    // above it.
    ActivityTabMenu* menu = new ActivityTabMenu(&window);
};

TEST_F(TabMenuTest, ThreeTabsAtMostAndTheArrowFollowsTheActiveOne)
{
    EXPECT_TRUE(menu->arrow()->isHidden());
    ASSERT_TRUE(menu->add_tab(QStringLiteral("One"), new RecentsTab(nullptr)));
    EXPECT_FALSE(menu->arrow()->isHidden());
    ASSERT_TRUE(menu->add_tab(QStringLiteral("Two"), new ErrorsTab(nullptr)));
    ASSERT_TRUE(menu->add_tab(QStringLiteral("Three"), new TransfersTab(nullptr)));
    // A refused page is not taken over by the menu, so the test deletes it itself; the accepted
    // ones are left to the menu.
    auto* fourth = new RecentsTab(nullptr);
    EXPECT_FALSE(menu->add_tab(QStringLiteral("Four"), fourth));
    delete fourth;
    EXPECT_FALSE(menu->add_tab(QStringLiteral("Null"), nullptr));
    EXPECT_EQ(3u, menu->tab_count());
    // The arrow moves 130 pixels per tab: 62, 192, 322.
    const int xs[] = {62, 192, 322};
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_TRUE(menu->set_active_tab(i));
        EXPECT_EQ(QRect(xs[i], 25, 20, 5), menu->arrow()->geometry());
        EXPECT_FALSE(menu->page(i)->isHidden());
    }
    // Only indexes 0 to 2 exist. A refused index must leave the third page showing rather than
    // hide them all.
    EXPECT_FALSE(menu->set_active_tab(3u));
    EXPECT_FALSE(menu->page(2)->isHidden());
    EXPECT_TRUE(menu->page(0)->isHidden());
}

TEST_F(TabMenuTest, LeftAndRightSelectTheFirstTwoTabs)
{
    menu->add_tab(QStringLiteral("One"), new RecentsTab(nullptr));
    menu->add_tab(QStringLiteral("Two"), new ErrorsTab(nullptr));
    menu->add_tab(QStringLiteral("Three"), new TransfersTab(nullptr));
    window.show();
    window.activateWindow();
    // The test goes no further until the window is active, so the key presses are not sent to a
    // window without focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Starting on the third tab makes both keys cause a visible change. Right goes to index 1 and
    // Left to index 0, so they are fixed choices and not steps to a neighbour.
    menu->set_active_tab(2u);
    QTest::keyClick(&window, Qt::Key_Right);
    EXPECT_EQ(1u, menu->active_index());
    QTest::keyClick(&window, Qt::Key_Left);
    EXPECT_EQ(0u, menu->active_index());
}

TEST_F(TabMenuTest, AnEmptyTitleListKeepsTheChosenFont)
{
    // The longer title sets a size first; an empty list gives nothing to measure, so that size
    // must be left alone.
    menu->unify_font_for_titles({QStringLiteral("A"), QStringLiteral("A much longer title that needs room")});
    ASSERT_NE(nullptr, menu->title_font());
    const int chosen = menu->title_font()->pointSize();
    menu->unify_font_for_titles({});
    EXPECT_EQ(chosen, menu->title_font()->pointSize());
}

} // namespace

} // namespace RUVED_UNITY_ID
