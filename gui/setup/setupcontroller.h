#pragma once

#include "gui/widgetcontroller.h"

#include <QPointer>
#include <QString>
#include <memory>

class SetupWidget;
class PlatformController;
class RootFolderController;
class FolderSelectionController;
class SyncPriorityDialog;

// The first-run setup: sign-in, root folder, folder selection and, for a
// root folder with content, the sync priority; it ends when the first task
// is saved. Closing its window quits the application.
class SetupController : public WidgetController
{
    Q_OBJECT
public:
    explicit SetupController(QWidget* parent);
    explicit SetupController(SetupWidget* widget);
    ~SetupController() override;

    QString getRoot() const { return root; }
    PlatformController* platform() const { return platformStep.get(); }
    RootFolderController* rootFolder() const { return rootStep.get(); }
    FolderSelectionController* folderSelection() const { return selectionStep.get(); }

signals:
    void finished();

public slots:
    void close();
    void setRoot(const QString& value);
    void addFolderAnchor();

private:
    void init();
    void initPages(SetupWidget* page);

    QString root;
    // The steps' controllers live as long as the setup's.
    std::unique_ptr<PlatformController> platformStep;
    std::unique_ptr<RootFolderController> rootStep;
    std::unique_ptr<FolderSelectionController> selectionStep;
    QPointer<SyncPriorityDialog> priority;
};
