/*
 * Maps one permission value to a fixed word; the values are bit flags, so a combination such as
 * Read and Write (3) matches no case and gives "None".
 */
#include "model/BaseFileInfo.h"

QString BaseFileInfo::permissionToString(Permission permission)
{
    switch (permission) {
    case Read:
        return QStringLiteral("Read");
    case Write:
        return QStringLiteral("Write");
    case Download:
        return QStringLiteral("Download");
    case Edit:
        return QStringLiteral("Edit");
    case Delete:
        return QStringLiteral("Delete");
    case Share:
        return QStringLiteral("Share");
    case None:
    default:
        return QStringLiteral("None");
    }
}
