// The folder tree page and its rows, driven through their widgets.
#include "MiscClasses/internationalizationmanager.h"
#include "gui/setup/itemselectionwidget.h"
#include "gui/setup/treeselectionwidget.h"
#include "resources/resources_init.h"

#include <QCheckBox>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

// Each test starts from the same unchecked tree: a root with rows 1 and 2, and rows 3 and 4 under
// row 1. The tests click the real check boxes and arrow buttons, then read the states back from
// the rows.
class TreeWidgetsTest : public ::testing::Test
{
protected:
    TreeWidgetsTest()
    {
        init_ruved_resources();
        internationalizationmanager::get_instance()->load_static_langs();
        // The root comes first and parents come before their children, because a row whose parent
        // is unknown is not added.
        page.setRoot(0, QStringLiteral("Select all"), false);
        // 0 ─ 1 ─ 3
        //   │   └ 4
        //   └ 2
        page.setItem(0, 1, QStringLiteral("Alpha"));
        page.setItem(0, 2, QStringLiteral("Beta"));
        page.setItem(1, 3, QStringLiteral("Gamma"));
        page.setItem(1, 4, QStringLiteral("Delta"));
    }

    // For ids present in the tree only: page.item gives null for an unknown one.
    int state(unsigned long long id) const { return page.item(id)->getCheckState(); }
    void click(unsigned long long id) { page.item(id)->checkBox()->click(); }

    TreeSelectionWidget page{nullptr};
};

TEST_F(TreeWidgetsTest, CheckingARowChecksEveryRowBelowAndUncheckingClearsThem)
{
    click(1);
    EXPECT_EQ(state(1), Qt::Checked);
    EXPECT_EQ(state(3), Qt::Checked);
    EXPECT_EQ(state(4), Qt::Checked);
    // Row 1 is checked and row 2 is not, so the root above them is partial.
    EXPECT_EQ(state(0), Qt::PartiallyChecked);
    EXPECT_EQ(state(2), Qt::Unchecked);
    // A row that arrives later under a checked row starts checked.
    page.setItem(3, 5, QStringLiteral("Later"));
    // Row 5 hangs under row 3, which became checked through the click on row 1 and not by a click
    // of its own.
    EXPECT_EQ(state(5), Qt::Checked);
    click(1);
    for (unsigned long long id : {1ULL, 3ULL, 4ULL, 5ULL})
        EXPECT_EQ(state(id), Qt::Unchecked) << id;
    EXPECT_EQ(state(0), Qt::Unchecked);
}

// Even with both children checked, row 1 stays partial: a row becomes fully checked by its own
// click or from above, not by adding up its children. Clearing the last child unchecks row 1, and
// the root with it.
TEST_F(TreeWidgetsTest, ChildRowsAloneMakeTheirParentAtMostPartial)
{
    click(3);
    click(4);
    EXPECT_EQ(state(1), Qt::PartiallyChecked);
    click(4);
    EXPECT_EQ(state(1), Qt::PartiallyChecked) << "Gamma is still checked";
    click(3);
    EXPECT_EQ(state(1), Qt::Unchecked);
    EXPECT_EQ(state(0), Qt::Unchecked);
}

// A plain three-state check box would pass through partial when clicked. Here the clicks on row 1
// go from partial to checked, then unchecked, then checked.
TEST_F(TreeWidgetsTest, AClickOnAPartialRowChecksItAndClicksNeverMakeItPartial)
{
    click(3);
    ASSERT_EQ(state(1), Qt::PartiallyChecked);
    click(1);
    EXPECT_EQ(state(1), Qt::Checked);
    EXPECT_EQ(state(4), Qt::Checked);
    click(1);
    EXPECT_EQ(state(1), Qt::Unchecked);
    click(1);
    EXPECT_EQ(state(1), Qt::Checked);
}

TEST_F(TreeWidgetsTest, ClicksAreRelayedAncestorsFirstThenTheRowThenItsChildren)
{
    QSignalSpy relayed(&page, &TreeSelectionWidget::itemStateChanged);
    click(1);
    QList<unsigned long long> order;
    for (const QList<QVariant>& call : relayed)
        order.append(call.at(0).toULongLong());
    // The root is the ancestor, 1 the clicked row, 3 and 4 its children. Row 2 keeps its state and
    // sends nothing.
    EXPECT_EQ(order, (QList<unsigned long long>{0, 1, 3, 4}));
}

TEST_F(TreeWidgetsTest, OpeningAnEmptyRowShowsLoadingAndAsksOnce)
{
    QSignalSpy asked(&page, &TreeSelectionWidget::itemRequested);
    ItemSelectionWidget* row = page.item(2);
    page.setItemExpandable(2, true);
    QTest::mouseClick(row->textButton(), Qt::LeftButton); // the name works the arrow
    EXPECT_TRUE(row->isExpanded());
    EXPECT_EQ(row->shownText(),
              QStringLiteral("Beta - ") + internationalizationmanager::get("TV_GUI_WIZARD_LOADING"));
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.at(0).at(0).toULongLong(), 2ULL);
    // Closing and reopening the row before its listing has arrived must not send a second request.
    row->collapse();
    row->expand();
    EXPECT_EQ(asked.count(), 1) << "still loading: not asked again";
    // The first child to arrive ends the loading state, so the suffix leaves the name.
    page.setItem(2, 9, QStringLiteral("Child"));
    EXPECT_EQ(row->shownText(), QStringLiteral("Beta"));
    EXPECT_FALSE(row->isLoading());
}

TEST_F(TreeWidgetsTest, ARowFoundEmptyLosesItsArrowAndShowsItsName)
{
    ItemSelectionWidget* row = page.item(2);
    page.setItemExpandable(2, true);
    row->expand();
    page.setItemExpandable(2, false);
    EXPECT_FALSE(row->expandButton()->isEnabled());
    EXPECT_TRUE(row->expandButton()->icon().isNull());
    EXPECT_EQ(row->shownText(), QStringLiteral("Beta"));
}

// A failure closes the row and ends its loading state. That is why the second expand asks again,
// unlike a reopening during loading, and the count reaches 2.
TEST_F(TreeWidgetsTest, ARowWhoseListingFailedAsksAgainWhenReopened)
{
    QSignalSpy asked(&page, &TreeSelectionWidget::itemRequested);
    ItemSelectionWidget* row = page.item(2);
    page.setItemExpandable(2, true);
    row->expand();
    page.setItemLoadFailed(2);
    EXPECT_FALSE(row->isExpanded());
    EXPECT_EQ(row->shownText(), QStringLiteral("Beta"));
    row->expand();
    EXPECT_EQ(asked.count(), 2);
}

TEST_F(TreeWidgetsTest, EachShowOfThePageAsksForTheRootAgain)
{
    QSignalSpy asked(&page, &TreeSelectionWidget::rootRequested);
    page.show();
    page.hide();
    page.show();
    EXPECT_EQ(asked.count(), 2);
}

TEST_F(TreeWidgetsTest, UnknownIdsChangeNothing)
{
    const int before = page.itemCount();
    // 77 is not in the tree, so 78 is not created, and the two calls after it have to cope with an
    // id that has no row.
    page.setItem(77, 78, QStringLiteral("Orphan"));
    page.checkItem(78);
    page.expandItem(78);
    EXPECT_EQ(page.itemCount(), before);
    EXPECT_EQ(page.item(78), nullptr);
}

TEST_F(TreeWidgetsTest, HidingTheHeaderLeavesTheChildRowsOpen)
{
    ItemSelectionWidget* row = page.item(1);
    page.hideItemHeader(1);
    // The page is not shown in this test, so isVisible() would be false whatever the row did.
    // isVisibleTo(row) tells whether the widget itself was hidden.
    EXPECT_FALSE(row->checkBox()->isVisibleTo(row));
    EXPECT_FALSE(row->textButton()->isVisibleTo(row));
    EXPECT_TRUE(row->isExpanded());
}

} // namespace

} // namespace RUVED_UNITY_ID
