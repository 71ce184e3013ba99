/*
 * Opens link windows and message boxes for commands that arrive from the command server. Each
 * request first asks the presentation probe, which can settle it without a window. A notice is
 * checked for visible windows before that and falls back to the base class when there are none.
 */
#include "app/startup/linkwindows.h"

#include "MiscClasses/presentationprobe.h"
#include "gui/links/sharelinkemailcontroller.h"
#include "gui/links/uploadlinkcontroller.h"
#include "gui/shell/messagecontroller.h"

#include <QStringList>

link_command_windows::link_command_windows(std::function<bool()> windows_shown)
    : windows_shown_(std::move(windows_shown))
{
}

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

void link_command_windows::show_notice(const QString& text, const QString& detail, bool ask,
                                       std::function<void(int)> done)
{
    // A missing function counts as no visible window. The callback moves on to the base class,
    // which then takes over the answer.
    if (!windows_shown_ || !windows_shown_()) {
        headless_command_windows::show_notice(text, detail, ask, std::move(done));
        return;
    }
    if (presentationprobe::answered(presentationprobe::route::shown))
        return;
    // Made on the server thread, which does not wait: the box is shown and
    // answered on the GUI thread, where the controller then goes.
    auto* controller = new MessageController(
        MessageDialog::Alert,
        ask ? MessageDialog::Buttons(MessageDialog::Continue | MessageDialog::Cancel) : MessageDialog::Ok,
        text, detail);
    // The callback is copied into the connection because this method returns before the box is
    // answered. It may be empty, so it is tested before the call.
    QObject::connect(controller, &MessageController::finished, controller, [done](int result) {
        if (done)
            done(result);
    });
    // Nothing else here frees the controller. deleteLater postpones the deletion until control is
    // back in the event loop, so the controller is not destroyed while it is still emitting
    // finished.
    QObject::connect(controller, &MessageController::finished, controller, &QObject::deleteLater);
    controller->show();
}
