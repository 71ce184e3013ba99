#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVector>

namespace popupplacement {

struct screen_area
{
    QRect geometry;  // the whole screen
    QRect available; // without panels and docks
};

// The available area of the last screen containing position (edges
// included), or of the first screen when none contains it.
QRect area_for(const QPoint& position, const QVector<screen_area>& screens);

// Top-left corner of a popup of the given size centred on position and
// pushed back inside the area of its screen.
QPoint top_left(const QPoint& position, const QSize& size, const QVector<screen_area>& screens);

// The screens of the running application.
QVector<screen_area> application_screens();

} // namespace popupplacement
