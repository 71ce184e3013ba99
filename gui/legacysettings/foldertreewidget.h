#pragma once

#include <QTreeWidget>

// The chooser's tree; makes the entry of a model index reachable for the
// delegate.
class FolderTreeWidget : public QTreeWidget
{
    Q_OBJECT
public:
    explicit FolderTreeWidget(QWidget* parent);
    QTreeWidgetItem* itemFromIndex(const QModelIndex& index) const;
};
