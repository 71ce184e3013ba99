#pragma once

#include "gui/legacysettings/legacysettingsrecords.h"
#include "gui/tolvanetabs.h"
#include "storage/userconfig.h"

#include <QFutureWatcher>
#include <memory>
#include <vector>

class QKeyEvent;
class QLabel;
class QWheelEvent;
class TaskList;
class TolvaneButton;
class TolvaneScrollBar;

// The Folders page: one read-only row per configured task (local folder and
// the remote folder's name, read from the platform when the page is shown),
// rows for new tasks, and the removed and added tasks for a save.
class FoldersTabSettings : public TolvaneTabMenuContainer
{
    Q_OBJECT
public:
    explicit FoldersTabSettings(QWidget* parent);
    ~FoldersTabSettings() override;

    void init_content(const userconfig& config, bool tasks_not_saved);
    void show_tab() override;
    foldersettings get_settings() const;

    void propagate_wheel_event(QWheelEvent* event);
    void propagate_key_press_event(QKeyEvent* event);
    void propagate_key_release_event(QKeyEvent* event);

    bool is_loading() const { return load_watcher != nullptr; }
    TaskList* task_list() const { return tasks; }

    // Saved tasks whose rows were deleted since the last init_content.
    std::vector<taskguiinfos> removed_tasks;

public slots:
    void hasFinished();
    void bAddTask();

private:
    struct load_result;

    TolvaneButton* add_button;
    TaskList* tasks;
    TolvaneScrollBar* scroll_bar;
    QLabel* message_label;
    userconfig configuration;
    QFutureWatcher<void>* load_watcher = nullptr;
    std::shared_ptr<load_result> running_load;
    // Bumped by init_content: a load started before belongs to another page state.
    unsigned int generation = 0;
    bool loaded = false;
    bool tasks_not_saved = false;
};
