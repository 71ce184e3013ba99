/*
 * Opens the base class's index lookup to outside callers and paints an expansion arrow beside
 * entries that have children.
 */
#include "gui/legacysettings/foldertreewidget.h"

#include <QPainter>
#include <QPixmap>

FolderTreeWidget::FolderTreeWidget(QWidget* parent) : QTreeWidget(parent) {}

QTreeWidgetItem* FolderTreeWidget::itemFromIndex(const QModelIndex& index) const
{
    return QTreeWidget::itemFromIndex(index);
}

void FolderTreeWidget::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const
{
    const QTreeWidgetItem* item = itemFromIndex(index);
    if (item == nullptr || item->childCount() == 0)
        return;
    const QPixmap arrow(item->isExpanded() ? QStringLiteral(":/icons/tree-arrow-open")
                                           : QStringLiteral(":/icons/tree-arrow-closed"));
    // The arrow sits in the last indentation step, just left of the entry.
    const int step = indentation();
    // The right edge of a QRect is its last pixel, hence the + 1: with right at 39 and a step of
    // 20, the cell covers 20 to 39.
    const QRect cell(rect.right() - step + 1, rect.top(), step, rect.height());
    painter->drawPixmap(cell.center().x() - arrow.width() / 2, cell.center().y() - arrow.height() / 2, arrow);
}
