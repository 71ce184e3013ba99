/*
 * Runs the direction dialog and turns its integer choice code into an optional SyncDirection, so
 * the caller of ask() sees either a direction or none.
 */
#include "gui/activity/syncdirectionchoice.h"

#include "app/maintenance/startoptions.h"
#include "gui/activity/syncdirectiondialog.h"
#include "gui/windowfocuslistener.h"

namespace syncdirectionchoice {

std::optional<SyncDirection> direction_of(int choice)
{
    switch (choice) {
    case 1:
        return SyncDirectionNone;
    case 2:
        return SyncDirectionRemote;
    case 3:
        return SyncDirectionLocal;
    case 4:
        return SyncDirectionImport;
    case 5:
        return SyncDirectionExport;
    default:
        return std::nullopt;
    }
}

std::optional<SyncDirection> ask(const std::string& local_folder, QWidget* parent, bool repair)
{
    SyncDirectionDialog dialog(local_folder, parent, repair, startoptions::superuser_mode());
    dialog.setObjectName(QStringLiteral("SyncDirectionDialog"));
    auto* listener = windowfocuslistener::get_instance();
    // The focus listener is paused before exec() starts its nested event loop and resumed before
    // the choice is read.
    listener->stop_listening();
    dialog.exec();
    listener->start_listening();
    return direction_of(dialog.getChoice());
}

} // namespace syncdirectionchoice
