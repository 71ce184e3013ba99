#pragma once

#include <QFont>
#include <QStyledItemDelegate>

class FolderTreeWidget;

// Paints every row of the chooser's tree (icon, text, highlight); the tree's
// own style draws nothing.
class FolderTreeDelegate : public QStyledItemDelegate
{
public:
    explicit FolderTreeDelegate(FolderTreeWidget* tree);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    FolderTreeWidget* tree;
    QFont font;
};
