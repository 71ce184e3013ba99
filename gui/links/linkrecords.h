#pragma once

#include "api/sharelinks.h"

#include <QMap>
#include <QPixmap>
#include <QString>
#include <QVariant>

// One user picked as a recipient in the share window.
struct UserInfo
{
    QString email;
    QString name; // first name, one space, last name
    QPixmap picture;
    QString phone; // typed for the SMS code; empty until typed
};

// The users search result: per user key, "firstname", "lastname", "phone",
// "email" and, when the platform has one, "picture" (image bytes).
using UsersSearchResult = QMap<int, QMap<QString, QVariant>>;

namespace linkrecords {
// The text of a language key.
QString text(const char* key);
// Registers the records and the search result with Qt's meta-type system; safe more than once.
void register_metatypes();
// An expiry as the windows show it and send it: to the minute, local time.
QDateTime shown_expiry(const QDateTime& value);
} // namespace linkrecords
