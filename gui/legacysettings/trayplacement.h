#pragma once

#include "MiscClasses/osintegration.h"
#include "gui/legacysettings/connectionheader.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>

// Where the settings window goes next to the system bar, and where its arrow
// points: at the tray icon when its place is known, else near the bar's end.
struct tray_placement
{
    QPoint window;
    TrayArrow::orientation arrow = TrayArrow::left;
    QRect arrow_geometry;
    bool arrow_shown = false;
};

// screen: the screen's geometry; icon: the tray icon's geometry (null when
// unknown); size: the window's.
tray_placement place_next_to_bar(const QRect& screen, const TaskbarPosition& bar, const QRect& icon,
                                 const QSize& size);

// The tray icon's geometry, as the tray reports it; a null rectangle when
// there is no icon or the desktop does not tell.
namespace trayanchor {
void set_icon_geometry_source(std::function<QRect()> source);
QRect icon_geometry();
} // namespace trayanchor
