/*
 * Opens the setup window and the folder selection dialogs, unless the presentation probe reports
 * an answer. The setup's controller is kept as long as its product, whereas a folder selection
 * controller is made per call and deleted after its widget.
 */
#include "gui/setup/setupproducts.h"

#include "MiscClasses/logger.h"
#include "MiscClasses/presentationprobe.h"
#include "gui/setup/folderselectioncontroller.h"
#include "gui/setup/setupcontroller.h"

setup_window_product::setup_window_product() = default;
setup_window_product::~setup_window_product() = default;

void setup_window_product::open(std::function<void()> finished)
{
    if (presentationprobe::answered(presentationprobe::route::shown))
        return;
    // The controller is never reset, so a second call does nothing and drops its callback.
    if (controller_)
        return;
    // The cast picks the QWidget constructor; a bare nullptr would fit the SetupWidget one equally
    // well.
    controller_ = std::make_unique<SetupController>(static_cast<QWidget*>(nullptr));
    // After the setup's own connections, so that the dialog is closed first.
    QObject::connect(controller_.get(), &SetupController::finished, controller_.get(),
                     [finished = std::move(finished)] {
                         if (finished)
                             finished();
                     });
    controller_->openInDialog();
}

void folder_selection_dialogs::open(int taskId, QObject* owner)
{
    if (presentationprobe::answered(presentationprobe::route::shown))
        return;
    auto* selection = new FolderSelectionController(taskId);
    QObject::connect(selection, &FolderSelectionController::finished, selection,
                     &FolderSelectionController::closeDialog);
    // The page's tree goes with its dialog, the controller with the page controller.
    selection->setParent(owner);
    // Deletion is deferred because the controller is still emitting this signal.
    QObject::connect(selection, &WidgetController::widgetDestroyed, selection, &QObject::deleteLater);
    selection->openInModal();
}
