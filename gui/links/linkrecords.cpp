/*
 * Gives the link windows their shared helpers: type registration for queued signals, expiry
 * rounding and translated texts.
 */
#include "gui/links/linkrecords.h"

#include "MiscClasses/internationalizationmanager.h"

#include <QMetaType>

Q_DECLARE_METATYPE(UsersSearchResult)

void linkrecords::register_metatypes()
{
    register_link_metatypes();
    qRegisterMetaType<UsersSearchResult>("UsersSearchResult");
    // The same type under its written-out name, for signatures spelled that way.
    qRegisterMetaType<UsersSearchResult>("QMap<int,QMap<QString,QVariant>>");
}

QDateTime linkrecords::shown_expiry(const QDateTime& value)
{
    if (value.isNull())
        return value;
    // Drops the seconds: 14:07:59 becomes 14:07:00.
    const QTime time = value.time();
    return QDateTime(value.date(), QTime(time.hour(), time.minute()), Qt::LocalTime);
}

QString linkrecords::text(const char* key)
{
    return internationalizationmanager::get(key);
}
