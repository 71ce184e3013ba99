#pragma once

#include <QString>

// Whether the path is a folder's cache marker (".<id>.bcd_cache" as its last
// component); any other name holding that text is a user's file.
bool isCacheMarkerPath(const QString& path);
