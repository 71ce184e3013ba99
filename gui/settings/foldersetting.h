#pragma once

#include "gui/widgetcontroller.h"
#include "storage/userconfig.h"

#include <QWidget>

class QPushButton;

// The Folders tab: opens the folder-selection tree of the first task.
class FolderSettingWidget : public QWidget
{
    Q_OBJECT
public:
    explicit FolderSettingWidget(QWidget* parent);
    void enableConfigure(bool enabled);

signals:
    void configButtonClicked();

private:
    QPushButton* configBtn;
};

class FolderSettingController : public WidgetController
{
    Q_OBJECT
public:
    FolderSettingController(const userconfig& record, QWidget* parent);
    FolderSettingController(const userconfig& record, FolderSettingWidget* widget);

public slots:
    void selectFolders();

private:
    // The task the page shows, 0 when there is none.
    int taskId = 0;
};
