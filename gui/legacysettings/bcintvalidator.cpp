/*
 * Judges an input by its characters first and its value second.
 */
#include "gui/legacysettings/bcintvalidator.h"

BcIntValidator::BcIntValidator(qint64 minimum, qint64 maximum, bool empty_allowed, QObject* parent)
    : QValidator(parent), minimum(minimum), maximum(maximum), empty_allowed(empty_allowed)
{
}

QValidator::State BcIntValidator::validate(QString& input, int&) const
{
    if (input.isEmpty())
        return empty_allowed ? Acceptable : Invalid;
    // A sign is refused too, so no negative number passes, whatever the minimum.
    for (const QChar c : input)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return Invalid;
    // Digits beyond the 64-bit range pass the loop but leave ok false.
    bool ok = false;
    const qint64 value = input.toLongLong(&ok, 10);
    return ok && value >= minimum && value <= maximum ? Acceptable : Invalid;
}
