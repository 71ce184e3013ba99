#pragma once

#include "gui/settings/settingservices.h"
#include "gui/shell/setupwindow.h"

#include <memory>

class SetupController;

// The program's first-run setup window.
class setup_window_product : public setupwindow
{
public:
    setup_window_product();
    ~setup_window_product() override;
    void open(std::function<void()> finished) override;
    SetupController* controller() const { return controller_.get(); }

private:
    std::unique_ptr<SetupController> controller_;
};

// The settings' Folders page: the task's folder tree in a modal dialog.
class folder_selection_dialogs : public settingservices::folder_selection
{
public:
    void open(int taskId, QObject* owner) override;
};
