#pragma once

#include <QTreeWidget>

// The chooser's tree; makes the entry of a model index reachable for the
// delegate. Its style draws nothing, so the tree draws its own expansion
// arrows: a folder that can be opened shows it can.
class FolderTreeWidget : public QTreeWidget
{
    Q_OBJECT
public:
    explicit FolderTreeWidget(QWidget* parent);
    QTreeWidgetItem* itemFromIndex(const QModelIndex& index) const;

protected:
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
};
