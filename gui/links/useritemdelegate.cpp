/*
 * Splits a row's display text at ";;" and draws the two parts beside a round picture. paint() asks
 * avatar() for the picture, and avatar() falls back on initials() when the image bytes are empty
 * or don't decode. A row whose text doesn't give exactly two parts is left to the base delegate.
 * sizeHint() fixes the row height at 60, which leaves room for the 32-pixel avatar.
 */
#include "gui/links/useritemdelegate.h"

#include <QPainter>
#include <QPainterPath>

QString UserItemDelegate::initials(const QString& name)
{
    const QStringList words = name.split(' ');
    QString letters;
    // Empty words count towards the two: "anna maria lee" gives "AM", but a double space after
    // "anna" makes the second word empty and gives only "A".
    for (int i = 0; i < 2 && i < words.size(); ++i)
        if (!words[i].isEmpty())
            letters += words[i].at(0).toUpper();
    return letters;
}

QPixmap UserItemDelegate::avatar(const QByteArray& picture, const QString& name, const QFont& font)
{
    QPixmap result(32, 32);
    // A new pixmap holds undefined pixels, and the corners outside the clip circle are not painted
    // later.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(0, 0, 32, 32);
    painter.setClipPath(circle);
    QImage image;
    if (!picture.isEmpty() && image.loadFromData(picture)) {
        painter.drawImage(QRect(0, 0, 32, 32),
                          image.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        return result;
    }
    painter.fillRect(QRect(0, 0, 32, 32), Qt::black);
    QFont bold = font;
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, initials(name));
    return result;
}

void UserItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    // The view goes on using this painter for other rows, so each way out has to restore it.
    painter->save();
    if (option.state & QStyle::State_MouseOver)
        painter->fillRect(option.rect, QColor(240, 240, 240));
    const QStringList parts = index.data(Qt::DisplayRole).toString().split(";;");
    if (parts.size() != 2) {
        QStyledItemDelegate::paint(painter, option, index);
        painter->restore();
        return;
    }
    QStyleOptionViewItem copy = option;
    initStyleOption(&copy, index);
    // Centred vertically: in a row 60 high the avatar starts 14 pixels down.
    const QRect square(option.rect.x() + 5, option.rect.y() + (option.rect.height() - 32) / 2, 32, 32);
    painter->drawPixmap(square,
                        avatar(index.data(Qt::UserRole + 1).toByteArray(), parts[1], painter->font()));
    QRect text = option.rect;
    text.setLeft(square.right() + 10);
    QFont font = copy.font;
    font.setPointSize(qMax(1, font.pointSize() - 1));
    painter->setFont(font);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, parts[0] + "\n" + parts[1]);
    if (index.row() < index.model()->rowCount() - 1) {
        painter->setPen(Qt::lightGray);
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    }
    painter->restore();
}

QSize UserItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(60);
    return size;
}
