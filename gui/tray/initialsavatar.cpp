/*
 * Turns a display name into initials, and paints given initials on a disc as a pixmap.
 */
#include "gui/tray/initialsavatar.h"

#include <QPainter>
#include <QStringList>

namespace initialsavatar {

QString initials(const QString& displayName)
{
    QString result;
    // Skipping empty parts absorbs repeated blanks: "ada  lovelace" gives "AL", and an empty name
    // gives an empty string.
    for (const QString& word : displayName.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        result += word.left(1).toUpper();
    return result;
}

QPixmap draw(const QString& initials, const QFont& base, int margin, int diameter, int pointSize)
{
    QPixmap pixmap(300, 300);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::black);
    painter.drawEllipse(margin, margin, diameter, diameter);
    // The pen turns white only after the disc, whose outline was drawn with the default black pen.
    painter.setPen(QPen(Qt::white, 1));
    QFont font(base);
    font.setFamily(QStringLiteral("Nunito sans"));
    font.setPointSize(pointSize);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, initials);
    return pixmap;
}

} // namespace initialsavatar
