/*
 * Looks up translations through pageform and fills their "%s" marks from a list of arguments.
 */
#include "gui/legacysettings/legacytext.h"

#include "gui/settings/pageform.h"

namespace legacytext {

QString text(const char* key)
{
    return pageform::text(key);
}

QString substitute(const QString& pattern, const QStringList& arguments)
{
    QString out;
    int next = 0;
    for (int i = 0; i < pattern.size(); ++i) {
        // Once the arguments run out the mark stays visible: "%s in %s" with the single argument A
        // gives "A in %s".
        if (pattern[i] == QLatin1Char('%') && i + 1 < pattern.size() && pattern[i + 1] == QLatin1Char('s') &&
            next < arguments.size()) {
            out += arguments[next++];
            ++i;
            continue;
        }
        out += pattern[i];
    }
    return out;
}

QString format(const char* key, const QStringList& arguments)
{
    return substitute(text(key), arguments);
}

} // namespace legacytext
