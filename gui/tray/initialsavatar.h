#pragma once

#include <QFont>
#include <QPixmap>
#include <QString>

// The user's initials, white on a black disc, for the menu's avatar.
namespace initialsavatar {

// The upper-cased first character of each blank-separated word.
QString initials(const QString& displayName);
// A 300 x 300 white square holding a black disc (left and top margin and
// diameter given in 1/side units) with the initials centred at pointSize.
QPixmap draw(const QString& initials, const QFont& base, int margin, int diameter, int pointSize);

} // namespace initialsavatar
