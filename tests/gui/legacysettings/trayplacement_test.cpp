/*
 * Checks where the window goes next to the task bar and where its arrow points, using plain
 * rectangles, so no window is needed. A table runs one computation for a bar on each side, for an
 * unknown icon and for no bar; a second test covers the replaceable source of the icon's place.
 */
#include "gui/legacysettings/trayplacement.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

// The bar holds a side followed by its left, top, right and bottom edges; an empty icon rectangle
// means the place is unknown.
struct PlacementCase
{
    const char* name;
    TaskbarPosition bar;
    QRect icon;
    QPoint window;
    TrayArrow::orientation arrow;
    QRect arrow_geometry;
    bool shown;
};

// A 1920 x 1080 screen, a 440 x 460 window.
TEST(TrayPlacement, TheArrowAimsAtTheIconWhenItsPlaceIsKnown)
{
    const QRect screen(0, 0, 1920, 1080);
    // In the first row the window's top is 1050 - 460 + 1 = 591. The icon's centre is 1711, as
    // QRect rounds down, so the arrow starts at 1711 - 1490 - 33 = 188 inside the window. For the
    // icon at 10 the same sum falls below zero and the arrow stops at 15.
    const PlacementCase cases[] = {
        {"bottom bar, icon known",
         {4, 0, 1050, 1919, 1079},
         QRect(1700, 1052, 24, 24),
         QPoint(1490, 591),
         TrayArrow::down,
         QRect(1711 - 1490 - 33, 445, 39, 10),
         true},
        {"bottom bar, icon unknown",
         {4, 0, 1050, 1919, 1079},
         QRect(),
         QPoint(1490, 591),
         TrayArrow::down,
         QRect(1889 - 1490 - 33, 445, 39, 10),
         true},
        {"top bar, icon known",
         {1, 0, 0, 1919, 27},
         QRect(1600, 2, 24, 24),
         QPoint(1490, 28),
         TrayArrow::up,
         QRect(1611 - 1490 - 31, 6, 39, 10),
         true},
        {"top bar, icon left of the window: the arrow stays inside",
         {1, 0, 0, 1919, 27},
         QRect(10, 2, 24, 24),
         QPoint(1490, 28),
         TrayArrow::up,
         QRect(15, 6, 39, 10),
         true},
        {"right bar",
         {3, 1880, 0, 1919, 1079},
         QRect(1890, 900, 24, 24),
         QPoint(1919 + 1880 - 1919 - 440 + 1, 630),
         TrayArrow::right,
         QRect(425, 911 - 630 - 31, 10, 39),
         true},
        {"left bar",
         {2, 0, 0, 40, 1079},
         QRect(8, 700, 24, 24),
         QPoint(41, 630),
         TrayArrow::left,
         QRect(6, 711 - 630 - 31, 10, 39),
         true},
        {"no bar",
         {0, 0, 0, 0, 0},
         QRect(1700, 1052, 24, 24),
         QPoint(1480, 1079 - 460 - 30),
         TrayArrow::left,
         QRect(),
         false},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        const tray_placement placed = place_next_to_bar(screen, c.bar, c.icon, QSize(440, 460));
        EXPECT_EQ(placed.window, c.window);
        EXPECT_EQ(placed.arrow, c.arrow);
        EXPECT_EQ(placed.arrow_shown, c.shown);
        // Without a bar the arrow is hidden, so its rectangle has no meaning and is not compared.
        if (c.shown) {
            EXPECT_EQ(placed.arrow_geometry, c.arrow_geometry);
        }
    }
}

TEST(TrayPlacement, TheIconsPlaceComesFromItsSource)
{
    EXPECT_TRUE(trayanchor::icon_geometry().isNull());
    trayanchor::set_icon_geometry_source([] { return QRect(5, 6, 7, 8); });
    EXPECT_EQ(trayanchor::icon_geometry(), QRect(5, 6, 7, 8));
    // The source is shared by the whole process; clearing it brings back the null rectangle and
    // leaves nothing behind for later tests.
    trayanchor::set_icon_geometry_source(nullptr);
    EXPECT_TRUE(trayanchor::icon_geometry().isNull());
}

} // namespace

} // namespace RUVED_UNITY_ID
