/*
 * Finds the screen area for a point and fits a popup into it. The screens come in as a list, so
 * the geometry doesn't depend on the running application; application_screens() builds that list.
 */
#include "gui/popupplacement.h"

#include <QGuiApplication>
#include <QScreen>

namespace popupplacement {

QRect area_for(const QPoint& position, const QVector<screen_area>& screens)
{
    QRect area;
    // With an empty list the loop never runs and the area stays null.
    for (const screen_area& screen : screens) {
        if (area.isNull() || screen.geometry.contains(position))
            area = screen.available;
    }
    return area;
}

QPoint top_left(const QPoint& position, const QSize& size, const QVector<screen_area>& screens)
{
    int x = position.x() - size.width() / 2;
    int y = position.y() - size.height() / 2;
    const QRect area = area_for(position, screens);
    const QRect placed(QPoint(x, y), size);
    // Centred at x 30, a popup 200 wide would start at -70; in an area starting at 0 it moves to
    // 0.
    if (placed.left() < area.left())
        x = area.left();
    else if (placed.right() > area.right())
        x = area.right() - placed.width();
    if (placed.top() < area.top())
        y = area.top();
    else if (placed.bottom() > area.bottom())
        y = area.bottom() - placed.height();
    return QPoint(x, y);
}

QVector<screen_area> application_screens()
{
    QVector<screen_area> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append({screen->geometry(), screen->availableGeometry()});
    return screens;
}

} // namespace popupplacement
