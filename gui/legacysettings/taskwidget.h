#pragma once

#include "gui/legacysettings/legacysettingsrecords.h"

#include <QListWidgetItem>
#include <QWidget>
#include <string>

class ChooseRemoteFolderModal;
class QLabel;
class TaskList;
class TolvaneButton;
class TolvaneLineEdit;

// The list item behind one task row; carries the row's id.
class TaskItem : public QListWidgetItem
{
public:
    TaskItem(unsigned int id, TaskList* list);
    unsigned int row_id() const { return id; }

private:
    const unsigned int id;
};

// One sync task: a saved task is shown only (and may be deleted); a new task
// gets its local folder from the system chooser and its remote folder from
// the remote folder chooser.
class TaskWidget : public QWidget
{
    Q_OBJECT
public:
    enum kind_t
    {
        new_task = 0,
        saved_task = 1
    };

    TaskWidget(TaskItem* item, bool hide_delete, QWidget* parent);
    TaskWidget(const taskguiinfos& task, TaskItem* item, QWidget* parent);

    void reset_fields();
    // Also repolishes the choose buttons and fields so state rules apply at once.
    void setEnabled(bool enabled);
    void set_label_properties(const std::string& name, const std::string& value);

    int kind() const { return kind_; }
    const taskguiinfos& task() const { return task_; }
    TaskItem* item() const { return item_; }
    ChooseRemoteFolderModal* remote_chooser() const { return chooser; }

signals:
    void sendDeleteRequest(unsigned int id);
    void localDirectoryChosen();
    void remoteDirectoryChosen();
    void localDirectoryClicked();
    void remoteDirectoryClicked();

public slots:
    void bChooseLocalDir();
    void bChooseRemoteDir();
    void bDeleteTask();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void init();
    TolvaneButton* small_button(const char* name, int x, int y);

    TaskItem* item_;
    TolvaneButton* local_button = nullptr;
    TolvaneButton* remote_button = nullptr;
    TolvaneButton* delete_button = nullptr;
    QLabel* local_label = nullptr;
    TolvaneLineEdit* local_field = nullptr;
    TolvaneLineEdit* remote_field = nullptr;
    QLabel* remote_label = nullptr;
    ChooseRemoteFolderModal* chooser = nullptr;
    int kind_;
    taskguiinfos task_;
};
