/*
 * Tests the tab menu on its own, with pages that only count how often they are shown. The fixture
 * owns one menu, tests add pages to it through a helper, and the checks compare the active index,
 * the state property of each entry and the show counters after clicks, keys, forced switches and
 * disabled tabs.
 */
#include "gui/legacysettings/tolvanetabmenu.h"
#include "gui/tolvanetabs.h"
#include "tests/gui/legacysettings/legacy_fixture.h"

#include <QLabel>
#include <QTest>

namespace RUVED_UNITY_ID {

namespace {

class CountingPage : public TolvaneTabMenuContainer
{
public:
    using TolvaneTabMenuContainer::TolvaneTabMenuContainer;
    void show_tab() override { ++shown; }
    int shown = 0;
};

class TabMenu : public legacytest::LegacyFixture
{
protected:
    // The page is created with the menu as its parent, so Qt deletes it along with the menu and
    // tests may keep the plain pointer.
    CountingPage* add(const QString& title)
    {
        auto* page = new CountingPage(&menu);
        EXPECT_TRUE(menu.add_tab(title, page));
        return page;
    }
    static QString state(QWidget* entry) { return entry->property("TolvaneTabMenuItem").toString(); }

    TolvaneTabMenu menu{nullptr};
};

TEST_F(TabMenu, FirstTabBecomesActiveAndShowsItsPageOnce)
{
    EXPECT_EQ(menu.get_active_tab(), -1);
    CountingPage* first = add("General");
    menu.show();
    EXPECT_EQ(menu.get_active_tab(), 0);
    EXPECT_EQ(first->shown, 1);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->geometry(), QRect(120, 0, 280, 325));
    EXPECT_EQ(menu.item(0)->geometry(), QRect(0, 0, 120, 30));
    EXPECT_EQ(state(menu.item(0)), "active");
}

TEST_F(TabMenu, AnEleventhTabOrANullPageIsRefused)
{
    for (int i = 0; i < 10; ++i)
        add(QString::number(i));
    // Lives on the stack without a parent, which works because the refused page stays with its
    // caller.
    CountingPage extra(nullptr);
    EXPECT_FALSE(menu.add_tab("eleven", &extra));
    EXPECT_EQ(menu.count(), 10u);
    TolvaneTabMenu empty(nullptr);
    EXPECT_FALSE(empty.add_tab("none", nullptr));
    EXPECT_EQ(empty.get_active_tab(), -1);
}

TEST_F(TabMenu, ClickingAnEntrySwitchesAndForceRunsTheActivePageAgain)
{
    CountingPage* first = add("General");
    CountingPage* second = add("User");
    menu.show();
    QTest::mouseClick(menu.item(1), Qt::RightButton);
    EXPECT_EQ(menu.get_active_tab(), 0) << "only the left button switches";
    QTest::mouseClick(menu.item(1), Qt::LeftButton);
    EXPECT_EQ(menu.get_active_tab(), 1);
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->shown, 1);
    // Selecting the tab that is already active succeeds without running its page again, so the
    // counter stays at 1; with force the page runs once more and the counter reaches 2.
    EXPECT_TRUE(menu.set_active_tab(1, false));
    EXPECT_EQ(second->shown, 1);
    EXPECT_TRUE(menu.set_active_tab(1, true));
    EXPECT_EQ(second->shown, 2);
    EXPECT_FALSE(menu.set_active_tab(2, false));
    menu.item(0)->setFocus();
    QTest::keyClick(menu.item(0), Qt::Key_Space);
    EXPECT_EQ(menu.get_active_tab(), 0);
}

TEST_F(TabMenu, DisablingTheActiveTabMovesToTheFirstEnabledOther)
{
    add("General");
    add("User");
    add("Folders");
    menu.show();
    // User is disabled first, so that disabling the active General has to skip index 1 and land on
    // index 2.
    ASSERT_TRUE(menu.set_tab_state(1, false));
    ASSERT_TRUE(menu.set_tab_state(0, false));
    EXPECT_EQ(menu.get_active_tab(), 2);
    EXPECT_EQ(state(menu.item(0)), "disabled");
    ASSERT_TRUE(menu.set_tab_state(2, false));
    EXPECT_EQ(menu.get_active_tab(), 2) << "no enabled tab left: the active one stays";
    ASSERT_TRUE(menu.set_tab_state(2, true));
    // Enabling an entry again sets it to "normal", not "active", even though its index was kept as
    // the active one.
    EXPECT_EQ(state(menu.item(2)), "normal");
    EXPECT_FALSE(menu.set_tab_state(3, true));
}

TEST_F(TabMenu, UnifiedTitlesUseTheSmallestFittingFont)
{
    const QString long_title = QStringLiteral("A title far too long for one hundred and five pixels");
    CountingPage* before = add("General");
    (void)before;
    const qreal normal = menu.item(0)->get_font().pointSizeF();
    // Must run before the next add_tab: the entry added afterwards gets the smaller font although
    // its own title, User, is short.
    menu.unify_font_for_titles({QStringLiteral("Proxy"), long_title});
    add("User");
    EXPECT_LT(menu.item(1)->get_font().pointSizeF(), normal);
    EXPECT_EQ(menu.item(1)->titleLabel()->textFormat(), Qt::PlainText);
}

} // namespace

} // namespace RUVED_UNITY_ID
