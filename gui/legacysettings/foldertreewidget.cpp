#include "gui/legacysettings/foldertreewidget.h"

FolderTreeWidget::FolderTreeWidget(QWidget* parent) : QTreeWidget(parent) {}

QTreeWidgetItem* FolderTreeWidget::itemFromIndex(const QModelIndex& index) const
{
    return QTreeWidget::itemFromIndex(index);
}
