#include "app/startup/linkwindows.h"

#include "MiscClasses/presentationprobe.h"
#include "gui/links/sharelinkemailcontroller.h"
#include "gui/links/uploadlinkcontroller.h"

#include <QStringList>

void link_command_windows::open_share_link(const std::vector<std::string>& paths)
{
    if (presentationprobe::answered(presentationprobe::route::shown))
        return;
    QStringList list;
    for (const std::string& path : paths)
        list.append(QString::fromStdString(path));
    if (!list.isEmpty())
        ShareLinkEmailController::createLink(list);
}

void link_command_windows::open_upload_link(const std::string& folder)
{
    if (presentationprobe::answered(presentationprobe::route::shown))
        return;
    if (!folder.empty())
        UploadLinkController::createLink(QString::fromStdString(folder));
}
