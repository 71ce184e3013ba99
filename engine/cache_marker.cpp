/*
 * Recognises cache markers by the last path component alone: "x/.12.bcd_cache" matches,
 * "x/a.12.bcd_cache" does not.
 */
#include "engine/cache_marker.h"

#include <QRegularExpression>

bool isCacheMarkerPath(const QString& path)
{
    static const QRegularExpression marker(QStringLiteral("^\\.[0-9]+\\.bcd_cache$"));
    return marker.match(path.section('/', -1)).hasMatch();
}
