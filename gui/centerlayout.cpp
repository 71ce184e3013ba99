/*
 * Flows items from left to right, wraps them at the layout's width and centres each row.
 * drawLayout() does both jobs: with apply set it places the items for setGeometry(), otherwise it
 * only measures for heightForWidth().
 */
#include "gui/centerlayout.h"

#include <QPair>
#include <QVector>

CenterLayout::CenterLayout(QWidget* parent, QMargins margins, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent), spacing_(horizontalSpacing, verticalSpacing)
{
    setContentsMargins(margins);
}

CenterLayout::~CenterLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void CenterLayout::addItem(QLayoutItem* item)
{
    items_.append(item);
}

QLayoutItem* CenterLayout::itemAt(int index) const
{
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* CenterLayout::takeAt(int index)
{
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int CenterLayout::count() const
{
    return items_.size();
}

QSize CenterLayout::sizeHint() const
{
    return minimumSize();
}

QSize CenterLayout::minimumSize() const
{
    // The widest and the tallest minimum among the items is enough, since items can wrap to one
    // per row.
    QSize size(-1, -1);
    for (const QLayoutItem* item : items_)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void CenterLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    drawLayout(rect, true);
}

bool CenterLayout::hasHeightForWidth() const
{
    return true;
}

int CenterLayout::heightForWidth(int width) const
{
    return drawLayout(QRect(0, 0, width, 0), false);
}

int CenterLayout::drawLayout(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.left();
    int y = area.top();
    int row_height = 0;
    QVector<QPair<QLayoutItem*, int>> row;

    // Centres the pending row in the room left after its last item.
    const auto place_row = [&]() {
        if (!apply || row.isEmpty())
            return;
        const QLayoutItem* last = row.last().first;
        // QRect::right() is left + width - 1. In an area from 0 to 200, two items 60 wide with a
        // spacing of 10 sit at x 0 and 70, the last ends at 130, and the row shifts by (200 - 130)
        // / 2 = 35.
        const int offset = (area.right() - (row.last().second + last->sizeHint().width())) / 2;
        for (const auto& placed : row)
            placed.first->setGeometry(QRect(QPoint(placed.second + offset, y), placed.first->sizeHint()));
    };

    for (QLayoutItem* item : items_) {
        const QSize hint = item->sizeHint();
        // An item wider than the area stays alone on its row; without the isEmpty() test it would
        // wrap from an empty row first.
        if (x + hint.width() > area.right() && !row.isEmpty()) {
            // Placed before y moves on, because place_row() reads the current y.
            place_row();
            row.clear();
            x = area.left();
            y += row_height + spacing_.y();
            row_height = 0;
        }
        row.append({item, x});
        row_height = qMax(row_height, hint.height());
        x += hint.width() + spacing_.x();
    }
    place_row();
    // y began below the top margin, so only the bottom one is added.
    return y + row_height - rect.top() + contentsMargins().bottom();
}
