/*
 * Lets the user pair a local folder with a remote one and turns the pair into the single job
 * stored in wizardconfig. Next copies the row's values into a shared generation, which
 * generate_tasks() fills on another thread by looking whether each side is empty.
 * tasks_generated() then takes the result back on the page, asks for a direction if both sides
 * hold data, stores the job and moves on. The two chosen flags decide when Next opens, and a
 * failed or abandoned step returns through back_to_choosing() with the choices kept.
 */
#include "gui/wizard/wizardfolderspage.h"

#include "MiscClasses/genericfilesystem.h"
#include "api/apimanager.h"
#include "gui/activity/syncdirectionchoice.h"
#include "gui/fontmanager.h"
#include "gui/legacysettings/legacytext.h"
#include "gui/legacysettings/taskwidget.h"
#include "gui/qt_async_exec.h"
#include "gui/qtmiscmethods.h"
#include "gui/wizard/wizardconfig.h"
#include "model/FolderInfoCustom.h"

#include <QLabel>
#include <QMutexLocker>
#include <QPointer>
#include <QRadioButton>

namespace {

QRadioButton* option(QWidget* parent, const char* name, int y, bool checked)
{
    auto* button = new QRadioButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(20, y, 431, 25);
    button->setFont(fontmanager::get_instance()->getNormalFont());
    button->setFocusPolicy(Qt::TabFocus);
    button->setChecked(checked);
    // Both options are created hidden while the custom one starts checked, so the page opens as a
    // plain choice of two folders.
    button->hide();
    return button;
}

// The sync-direction dialog, run modally (import and export in super-user mode).
std::optional<SyncDirection> ask_direction(QWidget* parent, const QString& path)
{
    return syncdirectionchoice::ask(path.toStdString(), parent, false);
}

} // namespace

WizardFoldersPage::WizardFoldersPage(wizardconfig& config, QWidget* parent)
    : TolvaneWizardPage(config, parent), config(config), question(ask_direction)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("WizardFoldersPage"));
    resize(460, 215);
    setWindowTitle(QStringLiteral("WizardFoldersPage"));
    rbDefaultSyncDir = option(this, "rbDefaultSyncDir", 10, false);
    rbCustomSyncDir = option(this, "rbCustomSyncDir", 40, true);
    lSyncDirInfoMsg = new QLabel(this);
    lSyncDirInfoMsg->setObjectName(QStringLiteral("lSyncDirInfoMsg"));
    lSyncDirInfoMsg->setGeometry(20, 173, 431, 31);
    QFont tiny = fontmanager::get_instance()->getTiny1Font();
    tiny.setItalic(true);
    lSyncDirInfoMsg->setFont(tiny);
    lSyncDirInfoMsg->setWordWrap(true);
    row = new TaskWidget(nullptr, true, this);
    row->move(90, 30);
    lSyncDirInfoMsg->setText(legacytext::text("TV_GUI_WIZARD_SYNC_DIR_INFO_MSG"));
    std::vector<QWidget*> options{rbDefaultSyncDir, rbCustomSyncDir};
    QtMiscMethods::unify_font_size(options);
    // Only the point size is taken from the options, once they share one; the italic set above
    // stays.
    QFont note = lSyncDirInfoMsg->font();
    note.setPointSize(rbCustomSyncDir->font().pointSize());
    lSyncDirInfoMsg->setFont(note);
    // The button bar lies over the page from y 195: the note is one line,
    // at the top of its label, above the bar.
    lSyncDirInfoMsg->setGeometry(20, 173, 431, 22);
    lSyncDirInfoMsg->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QtMiscMethods::adapt_container_for_text_width(lSyncDirInfoMsg->text(), *lSyncDirInfoMsg, 5);
    QtMiscMethods::adapt_container_for_text_height(lSyncDirInfoMsg->text(), *lSyncDirInfoMsg, 0);
    for (QWidget* grey : {static_cast<QWidget*>(rbDefaultSyncDir), static_cast<QWidget*>(rbCustomSyncDir),
                          static_cast<QWidget*>(lSyncDirInfoMsg)})
        grey->setProperty("TextColor", QStringLiteral("grey"));
    row->set_label_properties("TextColor", "grey");

    connect(row, &TaskWidget::localDirectoryChosen, this, &WizardFoldersPage::localDirectoryChosen);
    connect(row, &TaskWidget::remoteDirectoryChosen, this, &WizardFoldersPage::remoteDirectoryChosen);
    connect(row, &TaskWidget::localDirectoryClicked, this, &WizardFoldersPage::localDirectoryClicked);
    connect(row, &TaskWidget::remoteDirectoryClicked, this, &WizardFoldersPage::remoteDirectoryClicked);
    connect(rbDefaultSyncDir, &QRadioButton::clicked, this, &WizardFoldersPage::rbDefaultSyncDirClicked);
    connect(rbCustomSyncDir, &QRadioButton::clicked, this, &WizardFoldersPage::rbCustomSyncDirClicked);
}

// Closes Next while a folder is missing but does not open it: that is done by whichever of the two
// choices comes second.
void WizardFoldersPage::init()
{
    setFocus();
    if (!local_chosen || !remote_chosen)
        emit setNextStepState(false, true);
}

// The folders may be chosen in either order. If the local one comes first, remote_chosen is still
// false and Next stays closed until remoteDirectoryChosen() finds local_chosen set.
void WizardFoldersPage::localDirectoryChosen()
{
    local_chosen = true;
    if (remote_chosen)
        emit setNextStepState(true, true);
}

void WizardFoldersPage::remoteDirectoryChosen()
{
    remote_chosen = true;
    if (local_chosen)
        emit setNextStepState(true, true);
}

void WizardFoldersPage::rbDefaultSyncDirClicked()
{
    emit setNextStepState(true, true);
}

void WizardFoldersPage::rbCustomSyncDirClicked()
{
    if (!local_chosen || !remote_chosen)
        emit setNextStepState(false, true);
}

// Working in the row implies the custom option, so it is checked on the user's behalf.
void WizardFoldersPage::localDirectoryClicked()
{
    if (!rbCustomSyncDir->isChecked())
        rbCustomSyncDir->setChecked(true);
}

void WizardFoldersPage::remoteDirectoryClicked()
{
    if (!rbCustomSyncDir->isChecked())
        rbCustomSyncDir->setChecked(true);
}

bool WizardFoldersPage::previous_step_clicked()
{
    // The fields and both flags are cleared together; init() then closes Next when the page is
    // entered again.
    row->reset_fields();
    local_chosen = false;
    remote_chosen = false;
    return true;
}

void WizardFoldersPage::enable_controls(bool enabled)
{
    rbDefaultSyncDir->setEnabled(enabled);
    rbCustomSyncDir->setEnabled(enabled);
    row->setEnabled(enabled);
}

// Navigation and controls are locked first, so neither a second click nor a changed row can
// overlap the running check. The false result keeps the page in place until tasks_generated()
// decides.
bool WizardFoldersPage::next_step_clicked()
{
    emit setPrevStepState(false, true);
    emit setNextStepState(false, true);
    emit setQuitState(false, true);
    enable_controls(false);
    pending = std::make_shared<generation>();
    // Read here because widgets may only be used on the GUI thread; the worker sees just these
    // copies.
    pending->local_path = row->task().localPath;
    pending->remote_id = row->task().remoteId;
    const std::shared_ptr<generation> job = pending;
    // The lambda holds its own reference to the data. The slot is found by its text, so the
    // signature in SLOT() must stay in step with the declaration.
    qt_async_exec<bool>::run([job] { return generate_tasks(*job); }, this,
                             SLOT(tasks_generated(genericcontainer<std::string>)));
    return false;
}

// Runs away from the GUI thread and is static, so it can reach the page only through what `job`
// carries. The mutex is held during the disk and network calls, and tasks_generated() takes it
// before reading the two flags.
bool WizardFoldersPage::generate_tasks(generation& job)
{
    QMutexLocker lock(&job.mutex);
    bool failed = false;
    // A failed local check counts as empty, so it leads to no question.
    job.local_empty = genericfilesystem::is_empty(job.local_path, &failed) || failed;
    const apifunctions api = apimanager::get_instance()->get_api();
    const std::unique_ptr<FolderInfoCustom> folder(
        api.get_folder_infos(job.remote_id, 0, apifunctions::Minimal).first);
    // A folder that cannot be read may hold data: the user is asked.
    job.remote_empty = folder != nullptr && folder->folders.empty() && folder->files.empty();
    return true;
}

void WizardFoldersPage::back_to_choosing()
{
    emit setPrevStepState(true, true);
    emit setNextStepState(true, true);
    emit setQuitState(true, true);
    enable_controls(true);
}

void WizardFoldersPage::tasks_generated(genericcontainer<std::string> result)
{
    // Moving the pointer out empties `pending`: a further delivery without a new Next finds null
    // and only unlocks the page. The local reference also keeps the mutex alive if the page is
    // destroyed during the question, and being declared before the lock it is released after it.
    const std::shared_ptr<generation> done = std::move(pending);
    if (done == nullptr || !result.get<bool>("return_value")) {
        back_to_choosing();
        return;
    }
    QMutexLocker lock(&done->mutex);
    SyncDirection direction = SyncDirectionNone;
    // A winner matters only when both sides hold data. With an empty remote folder and a full
    // local one nothing is asked and the direction stays SyncDirectionNone.
    if (!done->remote_empty && !done->local_empty) {
        const QPointer<WizardFoldersPage> alive(this);
        const std::optional<SyncDirection> chosen = question(this, QString::fromStdString(done->local_path));
        // The modal question runs its own event loop, in which the page can be destroyed; after
        // that no member may be touched, not even to unlock the controls.
        if (alive.isNull())
            return;
        if (!chosen) {
            back_to_choosing();
            return;
        }
        direction = *chosen;
    }
    wizardconfig::job job;
    job.task.local_folder = done->local_path;
    job.task.remote_folder_id = done->remote_id;
    job.task.override_mode = brinx::override_mode::OverrideAuto;
    job.task.sync_mode = syncmode::TwoWays;
    job.direction = direction;
    // Replaces the whole list, so coming back and pressing Next again leaves one job, not two.
    config.set_sync_jobs({job});
    enable_controls(true);
    emit goToNextStep();
}
