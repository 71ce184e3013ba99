#pragma once

#include "MiscClasses/genericcontainer.h"
#include "gui/wizard/tolvanewizardpage.h"
#include "storage/SyncTask.h"

#include <QMutex>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QRadioButton;
class TaskWidget;

// The wizard's folders step: one task row with a local folder and a folder
// of the account. Next prepares the task in the background, asks which side
// wins the first sync when both folders hold data, and moves on; the task
// itself is written when the wizard is finished.
class WizardFoldersPage : public TolvaneWizardPage
{
    Q_OBJECT
public:
    // Asks the first-sync side for a local folder; nothing when the question
    // was closed without a choice.
    using direction_question =
        std::function<std::optional<SyncDirection>(QWidget* parent, const QString& path)>;

    WizardFoldersPage(wizardconfig& config, QWidget* parent);

    void init() override;
    bool next_step_clicked() override;
    bool previous_step_clicked() override;
    TaskWidget* task_row() const { return row; }
    void set_direction_question(direction_question ask) { question = std::move(ask); }

    // What one generation reads on its pool thread; shared with it, so a
    // page closed meanwhile leaves the thread valid data.
    struct generation
    {
        QMutex mutex;
        std::string local_path;
        long long remote_id = 0;
        bool local_empty = true;
        bool remote_empty = true;
    };
    static bool generate_tasks(generation& job);

public slots:
    void localDirectoryChosen();
    void remoteDirectoryChosen();
    void rbDefaultSyncDirClicked();
    void rbCustomSyncDirClicked();
    void localDirectoryClicked();
    void remoteDirectoryClicked();
    void tasks_generated(genericcontainer<std::string> result);

private:
    void back_to_choosing();
    void enable_controls(bool enabled);

    QRadioButton* rbDefaultSyncDir;
    QRadioButton* rbCustomSyncDir;
    QLabel* lSyncDirInfoMsg;
    TaskWidget* row;
    bool local_chosen = false;
    bool remote_chosen = false;
    wizardconfig& config;
    std::shared_ptr<generation> pending;
    direction_question question;
};
