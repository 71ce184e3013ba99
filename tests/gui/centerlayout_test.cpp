/*
 * Checks a layout that fills rows from left to right, wraps when a row is full and centres each
 * row on its own. The parameterised test first asks for the height at a width, then lays out for
 * real and compares positions, so measuring and placing must agree on the same height. Separate
 * tests cover the size hints, the handover of items to the caller and the placing of real widgets.
 */
#include "gui/centerlayout.h"

#include <QSpacerItem>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

struct LayoutCase
{
    const char* name;
    QMargins margins;
    std::vector<QSize> items;
    int width;
    // Top-left corners, one for each entry of items and in the same order; the sizes are expected
    // to stay as given.
    std::vector<QPoint> expected;
    int expected_height;
};

// Cases print as their name.
void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

class CentringLayout : public ::testing::TestWithParam<LayoutCase>
{
protected:
    // The items are fixed-size spacers: they keep the geometry they are given.
    std::vector<QSpacerItem*> fill(CenterLayout& layout, const std::vector<QSize>& sizes)
    {
        std::vector<QSpacerItem*> items;
        for (const QSize& size : sizes) {
            auto* item = new QSpacerItem(size.width(), size.height(), QSizePolicy::Fixed, QSizePolicy::Fixed);
            layout.addItem(item);
            items.push_back(item);
        }
        return items;
    }
    QWidget owner_;
};

// Horizontal and vertical spacing are both 10. Measuring comes first because the spacers still
// have their default empty geometry then, so a heightForWidth that moved items would be noticed.
TEST_P(CentringLayout, PlacesRowsCentred)
{
    const LayoutCase& c = GetParam();
    auto* layout = new CenterLayout(&owner_, c.margins, 10, 10);
    const std::vector<QSpacerItem*> items = fill(*layout, c.items);

    EXPECT_EQ(layout->heightForWidth(c.width), c.expected_height);
    for (const QSpacerItem* item : items)
        EXPECT_EQ(item->geometry(), QRect()) << "measuring moves nothing";

    EXPECT_EQ(layout->drawLayout(QRect(0, 0, c.width, c.expected_height), true), c.expected_height);
    ASSERT_EQ(items.size(), c.expected.size());
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i]->geometry(), QRect(c.expected[i], c.items[i])) << "item " << i;
}

// Centring counts from the last column, width - 1, and drops the fraction. Three items of 100 with
// two gaps take 320, so at width 350 the row starts at (349 - 320) / 2 = 14. A row of exactly 210
// in a width of 210 already wraps. With margins 5 and 11, a width of 250 leaves 234, and the row
// starts at 5 + (233 - 210) / 2 = 16.
INSTANTIATE_TEST_SUITE_P(
    Geometry, CentringLayout,
    ::testing::Values(
        LayoutCase{"NoItems", {5, 7, 11, 13}, {}, 300, {}, 20},
        LayoutCase{"ThreeItemsFillOneRow",
                   {},
                   {{100, 20}, {100, 20}, {100, 20}},
                   350,
                   {{14, 0}, {124, 0}, {234, 0}},
                   20},
        LayoutCase{"FourthItemWraps",
                   {},
                   {{100, 20}, {100, 20}, {100, 20}, {100, 20}},
                   350,
                   {{14, 0}, {124, 0}, {234, 0}, {124, 30}},
                   50},
        LayoutCase{
            "ItemEndingOnTheLastColumnWraps", {}, {{100, 20}, {100, 20}}, 210, {{54, 0}, {54, 30}}, 50},
        LayoutCase{"RowHeightIsResetPerRow",
                   {},
                   {{100, 40}, {100, 20}, {100, 20}},
                   150,
                   {{24, 0}, {24, 50}, {24, 80}},
                   100},
        LayoutCase{
            "MarginsNarrowTheArea", {5, 7, 11, 13}, {{100, 20}, {100, 20}}, 250, {{16, 7}, {126, 7}}, 40},
        LayoutCase{"ItemWiderThanTheAreaOverflowsBothSides", {}, {{400, 20}}, 300, {{-50, 0}}, 20}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// Width and height are maximised separately: 100 comes from the first item and 35 from the second.
// The margins add 5 + 11 = 16 and 7 + 13 = 20, which makes 116 by 55.
TEST(CentringLayoutSize, MinimumIsTheLargestItemPlusTheRealMargins)
{
    QWidget owner;
    auto* layout = new CenterLayout(&owner, QMargins(5, 7, 11, 13), 10, 10);
    layout->addItem(new QSpacerItem(100, 20, QSizePolicy::Fixed, QSizePolicy::Fixed));
    layout->addItem(new QSpacerItem(60, 35, QSizePolicy::Fixed, QSizePolicy::Fixed));
    EXPECT_EQ(layout->minimumSize(), QSize(100 + 16, 35 + 20));
    EXPECT_EQ(layout->sizeHint(), layout->minimumSize());
    EXPECT_TRUE(layout->hasHeightForWidth());
}

TEST(CentringLayoutItems, TakeAtHandsTheItemOverAndOutOfRangeIsNull)
{
    QWidget owner;
    auto* layout = new CenterLayout(&owner, QMargins(), 10, 10);
    auto* item = new QSpacerItem(10, 10);
    layout->addItem(item);
    EXPECT_EQ(layout->itemAt(-1), nullptr);
    EXPECT_EQ(layout->itemAt(1), nullptr);
    EXPECT_EQ(layout->takeAt(1), nullptr);
    // takeAt passes ownership to the caller, so the unique_ptr must free the item.
    std::unique_ptr<QLayoutItem> taken(layout->takeAt(0));
    EXPECT_EQ(taken.get(), item);
    EXPECT_EQ(layout->count(), 0);
}

TEST(CentringLayoutWidgets, WidgetsOfAResizedOwnerAreCentred)
{
    QWidget owner;
    auto* layout = new CenterLayout(&owner, QMargins(), 10, 10);
    // Adding a widget to a layout makes it a child of the owner. Being declared after owner, a and
    // b are destroyed first and leave its child list, so the owner never deletes these stack
    // objects.
    QWidget a, b;
    a.setFixedSize(100, 20);
    b.setFixedSize(100, 20);
    layout->addWidget(&a);
    layout->addWidget(&b);
    layout->setGeometry(QRect(0, 0, 300, 20));
    EXPECT_EQ(a.geometry(), QRect(44, 0, 100, 20));
    EXPECT_EQ(b.geometry(), QRect(154, 0, 100, 20));
    layout->removeWidget(&a);
    layout->removeWidget(&b);
}

} // namespace

} // namespace RUVED_UNITY_ID
