#pragma once

#include "MiscClasses/internationalizationmanager.h"

#include <QString>

// The text of a language key, as the setup's pages show it.
inline QString setup_text(const QString& key)
{
    return internationalizationmanager::get(key);
}

inline QString setup_text(const char* key)
{
    return internationalizationmanager::get(QString::fromLatin1(key));
}
