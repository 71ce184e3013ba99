#pragma once

#include <QHash>
#include <QImage>
#include <QRect>
#include <QStyledItemDelegate>

class TransferItem;

// Paints a transfer row: file-type icon, name, status line, the "Folder"
// link and a thin progress bar; hidden rows take no height.
class TransferDelegate : public QStyledItemDelegate
{
public:
    struct Layout
    {
        QRect bounds;
        QRect icon;
        QRect text;
        QRect name;
        QRect info;
        QRect button;
        QRect progress;
    };

    static constexpr int ROW_HEIGHT = 60;

    explicit TransferDelegate(QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The rectangles of a row drawn in rect, with or without the link.
    static Layout layoutFor(const QRect& rect, bool showButton);
    // The status line of an item, as drawn.
    static QString infoText(const TransferItem& item);
    // The icon resource drawn for an extension and a path.
    static QString iconFor(const QString& extension, const QString& path);

private:
    void updateLayout(QPainter* painter, const QStyleOptionViewItem& option, Layout& layout,
                      bool showButton) const;
    void drawIcon(const QString& extension, QPainter* painter, const Layout& layout,
                  const QString& path) const;
    void drawFileName(const QString& name, QPainter* painter, const Layout& layout) const;
    void drawInfo(const TransferItem* item, QPainter* painter, const Layout& layout) const;
    void drawButton(QPainter* painter, const Layout& layout) const;
    void drawProgressBar(const TransferItem* item, QPainter* painter, const Layout& layout) const;

    mutable QSize baseSize_;
    mutable QHash<QString, QImage> icons_;
};

// The item at an index when it is a TransferItem of a QStandardItemModel.
TransferItem* transferItemAt(const QModelIndex& index);
