/*
 * Works out where the settings window and its arrow go for a given bar edge, and keeps the
 * function that reports the tray icon's place.
 */
#include "gui/legacysettings/trayplacement.h"

#include <algorithm>
#include <mutex>

namespace {

// Guards the source, which may be set and read from different threads.
std::mutex anchor_mutex;
std::function<QRect()>& anchor_source()
{
    static std::function<QRect()> source;
    return source;
}

} // namespace

tray_placement place_next_to_bar(const QRect& screen, const TaskbarPosition& bar, const QRect& icon,
                                 const QSize& size)
{
    const int x2 = screen.right();
    const int y2 = screen.bottom();
    const int w = size.width();
    const int h = size.height();
    // Without the icon's place, the arrow aims near the end of the bar, where
    // the tray usually sits.
    const QPoint aim = icon.isNull() ? QPoint(x2 - 30, y2 - 30) : icon.center();
    tray_placement placed;
    placed.arrow_shown = true;
    switch (bar.edge) {
    case 4:
        // Example: a screen of 1920 by 1080 has right() 1919. With bar.top 1040 and a window of
        // 440 by 460 this gives x 1490 and y 581.
        placed.window = QPoint(x2 - w + 11, bar.top - h + 1);
        placed.arrow = TrayArrow::down;
        // With no icon the aim is x 1889, so the arrow starts at 1889 - 1490 - 33 = 366. The
        // minimum of 15 keeps it off the window's left margin.
        placed.arrow_geometry = QRect(std::max(aim.x() - placed.window.x() - 33, 15), 445, 39, 10);
        break;
    case 3:
        placed.window = QPoint(x2 + bar.left - bar.right - w + 1, y2 - h + 11);
        placed.arrow = TrayArrow::right;
        placed.arrow_geometry = QRect(425, std::max(aim.y() - placed.window.y() - 31, 15), 10, 39);
        break;
    case 1:
        placed.window = QPoint(x2 - w + 11, bar.bottom + 1);
        placed.arrow = TrayArrow::up;
        placed.arrow_geometry = QRect(std::max(aim.x() - placed.window.x() - 31, 15), 6, 39, 10);
        break;
    case 2:
        placed.window = QPoint(bar.right + 1, y2 - h + 11);
        placed.arrow = TrayArrow::left;
        placed.arrow_geometry = QRect(6, std::max(aim.y() - placed.window.y() - 31, 15), 10, 39);
        break;
    default:
        // No known edge: the window sits above the lower right corner without an arrow.
        placed.window = QPoint(x2 - w + 1, y2 - h - 30);
        placed.arrow = TrayArrow::left;
        placed.arrow_shown = false;
        break;
    }
    return placed;
}

namespace trayanchor {

void set_icon_geometry_source(std::function<QRect()> source)
{
    std::lock_guard<std::mutex> lock(anchor_mutex);
    anchor_source() = std::move(source);
}

QRect icon_geometry()
{
    std::function<QRect()> source;
    {
        std::lock_guard<std::mutex> lock(anchor_mutex);
        // Copied under the lock and called outside it, so a source that sets a new one does not
        // deadlock.
        source = anchor_source();
    }
    return source ? source() : QRect();
}

} // namespace trayanchor
