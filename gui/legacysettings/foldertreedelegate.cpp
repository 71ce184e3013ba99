/*
 * Paints each cell of the folder tree in layers, icon first, then text, then a hover band, with
 * image and text colour chosen by whether the row is selected or under the mouse.
 */
#include "gui/legacysettings/foldertreedelegate.h"

#include "gui/fontmanager.h"
#include "gui/legacysettings/foldertreeitem.h"
#include "gui/legacysettings/foldertreewidget.h"

#include <QApplication>
#include <QPainter>

// The tree is also the QObject parent, so the delegate is deleted with it and the raw pointer does
// not outlive the tree.
FolderTreeDelegate::FolderTreeDelegate(FolderTreeWidget* tree)
    : QStyledItemDelegate(tree), tree(tree), font(fontmanager::get_instance()->getNormalFont())
{
}

void FolderTreeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& given,
                               const QModelIndex& index) const
{
    QStyleOptionViewItem option(given);
    initStyleOption(&option, index);
    const QRect rect = option.rect;
    const auto* entry = dynamic_cast<const FolderTreeItem*>(tree->itemFromIndex(index));
    const bool highlighted =
        option.state.testFlag(QStyle::State_Selected) || option.state.testFlag(QStyle::State_MouseOver);
    // A highlighted row ignores the item's own icon; an entry that is not a FolderTreeItem gets
    // the load image there.
    QPixmap image;
    if (!highlighted)
        image = option.icon.pixmap(rect.height(), QIcon::Normal, QIcon::Off);
    else
        image = QPixmap(entry != nullptr && entry->is_folder ? QStringLiteral(":/folder-selected")
                                                             : QStringLiteral(":/load-selected"));
    if (!image.isNull())
        QApplication::style()->drawItemPixmap(painter, rect, Qt::AlignLeft | Qt::AlignVCenter, image);
    QRect text_rect = rect;
    // With the row starting at 20 and an image 19 wide, the text starts at 46; without an image it
    // starts 7 pixels into the row.
    text_rect.setLeft(rect.left() + image.width() + 7);
    painter->save();
    painter->setPen(highlighted ? QColor(240, 81, 51) : QColor(88, 89, 91));
    painter->setFont(font);
    painter->drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
    if (index.column() == 0 && option.state.testFlag(QStyle::State_MouseOver)) {
        painter->setCompositionMode(QPainter::CompositionMode_Multiply);
        const QColor band(88, 89, 91, 25);
        // The item's rectangle begins after the indentation, so the stretch from 0 to its left
        // edge is filled separately. The two parts do not overlap, as multiplying twice would
        // leave a darker patch.
        painter->fillRect(QRect(0, rect.top(), rect.left(), rect.height()), band);
        painter->fillRect(rect, band);
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    painter->restore();
}

QSize FolderTreeDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return QSize(27, 19);
}
