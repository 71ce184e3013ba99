#include "platform/trash.h"

#include <QFile>
#include <QString>

namespace platform {

bool linux_trash::move_to_trash(const std::string& path)
{
    if (path.empty())
        return false;
    return QFile::moveToTrash(QString::fromStdString(path));
}

} // namespace platform
