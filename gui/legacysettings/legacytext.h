#pragma once

#include <QString>
#include <QStringList>

namespace legacytext {

// The translation of a message key.
QString text(const char* key);
// The translation with each "%s" replaced by the next argument, in one pass:
// an argument that itself holds "%s" is left as it is.
QString format(const char* key, const QStringList& arguments);
QString substitute(const QString& pattern, const QStringList& arguments);

} // namespace legacytext
