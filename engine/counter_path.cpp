/*
 * Backslashes go first, so a doubled one collapses too; "///" still leaves "//".
 */
#include "engine/counter_path.h"

#include <QString>

std::string normalisedCounterPath(const std::string& path)
{
    QString text = QString::fromStdString(path);
    text.replace('\\', '/');
    text.replace("//", "/");
    return text.toStdString();
}
