#pragma once

#include <QStyledItemDelegate>

// Paints one suggestion of the recipients completer: "e-mail;;name" as a
// round avatar (picture or initials), the address and the name.
class UserItemDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The initials of a name: the first letter of its first and second words, upper-cased.
    static QString initials(const QString& name);
    // A 32x32 round avatar: the picture when it loads, else the initials on black.
    static QPixmap avatar(const QByteArray& picture, const QString& name, const QFont& font);
};
