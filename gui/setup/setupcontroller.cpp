/*
 * Wires the three setup pages and the priority dialog together through signals. Sign-in leads to
 * the root folder page, and that one to the folder selection. Confirmed folders send control back
 * to the root step, whose content check can ask the dialog for a priority. The root step passes
 * the answer on, which stores the root and starts the save; once saved, the window is closed and
 * the folder anchor is added for the stored root.
 */
#include "gui/setup/setupcontroller.h"

#include "MiscClasses/FolderAnchor.h"
#include "gui/setup/folderselectioncontroller.h"
#include "gui/setup/platformstep.h"
#include "gui/setup/rootfolderstep.h"
#include "gui/setup/setupwidget.h"
#include "gui/setup/syncprioritydialog.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>

SetupController::SetupController(QWidget* parent) : SetupController(new SetupWidget(parent)) {}

SetupController::SetupController(SetupWidget* widget) : WidgetController(widget, nullptr)
{
    init();
}

// Defaulted here because the header only forward-declares the step controllers, and unique_ptr
// needs their full types to delete them.
SetupController::~SetupController() = default;

void SetupController::init()
{
    initPages(qobject_cast<SetupWidget*>(widget()));
}

void SetupController::initPages(SetupWidget* page)
{
    platformStep = std::make_unique<PlatformController>(page);
    rootStep = std::make_unique<RootFolderController>(page);
    selectionStep = std::make_unique<FolderSelectionController>(page, 0);
    priority = new SyncPriorityDialog(page, Qt::WA_DeleteOnClose);

    QWidget* rootPage = rootStep->widget();
    connect(platformStep.get(), &PlatformController::connected, this, [page, rootPage] {
        page->goToNextPage();
        // Override cursors form a stack and a restore pops just one, so a loop is needed to clear
        // nested ones.
        while (QApplication::overrideCursor() != nullptr)
            QApplication::restoreOverrideCursor();
        QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
        rootPage->setCursor(Qt::ArrowCursor);
    });
    connect(rootStep.get(), &RootFolderController::folderSelectionRequested, page,
            &SetupWidget::goToNextPage);
    connect(selectionStep.get(), &FolderSelectionController::canceled, page, &SetupWidget::goToPreviousPage);
    connect(selectionStep.get(), &FolderSelectionController::foldersSelected, rootStep.get(),
            &RootFolderController::checkExistingContent);
    connect(rootStep.get(), &RootFolderController::priorityRequested, priority.data(),
            &SyncPriorityDialog::show);
    connect(priority.data(), &SyncPriorityDialog::prioritySelected, rootStep.get(),
            &RootFolderController::prioritySelected);
    // Connected before save: Qt runs directly connected slots in connection order, so root is
    // stored before a save can emit saved and addFolderAnchor reads it.
    connect(rootStep.get(), &RootFolderController::prioritySelected, this, &SetupController::setRoot);
    connect(rootStep.get(), &RootFolderController::prioritySelected, selectionStep.get(),
            &FolderSelectionController::save);
    connect(selectionStep.get(), &FolderSelectionController::saved, this, &SetupController::finished);
    connect(selectionStep.get(), &FolderSelectionController::saved, this, &SetupController::addFolderAnchor);
    connect(this, &SetupController::finished, this, &SetupController::close);
    connect(this, &SetupController::rejected, qApp, &QCoreApplication::quit);

    // Pages are registered before they are linked, since setFollowingPages skips numbers it does
    // not know.
    page->addPage(0, platformStep->widget());
    page->addPage(1, rootStep->widget());
    page->addPage(2, selectionStep->widget());
    page->setFollowingPages({0, 1, 2});
    page->setCurrentPage(0);
}

void SetupController::close()
{
    QWidget* page = widget();
    // With no widget, or a window that is no dialog, the cast yields null and nothing is closed.
    if (auto* dialog = qobject_cast<QDialog*>(page != nullptr ? page->window() : nullptr))
        dialog->accept();
}

void SetupController::setRoot(const QString& value)
{
    root = value;
}

void SetupController::addFolderAnchor()
{
    FolderAnchor::addSelf(root);
}
