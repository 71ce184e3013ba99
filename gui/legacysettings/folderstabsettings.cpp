/*
 * Shows the configured tasks and collects the changes for a save. init_content stores a
 * configuration and resets the page; show_tab then starts a background load that looks up the
 * remote folders' names, and hasFinished turns the result into rows back on the GUI thread. The
 * pool thread and the page share only a load_result, which the page reads after the finished
 * signal. A generation number ties each load to the page state it was started for, so a late
 * result is not shown on a reset page.
 */
#include "gui/legacysettings/folderstabsettings.h"

#include "api/apimanager.h"
#include "gui/fontmanager.h"
#include "gui/legacysettings/legacytext.h"
#include "gui/legacysettings/tasklist.h"
#include "gui/legacysettings/taskwidget.h"
#include "gui/qtmiscmethods.h"
#include "gui/tolvanebutton.h"
#include "gui/tolvanescrollbar.h"
#include "model/FolderInfoCustom.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QtConcurrent/QtConcurrentRun>

using legacytext::text;

// What one load read; written by the pool thread, read after it finished.
struct FoldersTabSettings::load_result
{
    // Copied from the page when the load starts. If the load carries 1 and init_content has since
    // moved the page to 2, hasFinished discards the result.
    unsigned int generation = 0;
    std::vector<syncjob> jobs;
    std::vector<taskguiinfos> tasks;
    // Set when the platform answered OtherError; tasks is then empty, not partly filled.
    bool connection_error = false;
};

FoldersTabSettings::FoldersTabSettings(QWidget* parent) : TolvaneTabMenuContainer(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("FoldersTabSettings"));
    resize(280, 325);
    setWindowTitle(QStringLiteral("FoldersTabSettings"));

    message_label = new QLabel(this);
    message_label->setObjectName(QStringLiteral("lLoadingMessage"));
    message_label->setGeometry(20, 20, 241, 241);
    message_label->setFont(fontmanager::get_instance()->getNormalFont());
    message_label->setAlignment(Qt::AlignCenter);
    message_label->setWordWrap(true);
    message_label->setTextFormat(Qt::PlainText);

    auto* strip_layout = new QHBoxLayout;
    strip_layout->setContentsMargins(0, 0, 0, 0);
    strip_layout->setSpacing(0);
    // Made without a parent; the strip becomes its parent when the layout is set on it below.
    add_button = new TolvaneButton(nullptr, QStringLiteral("bAddButton"), QStringLiteral(":/add-ico.png"),
                                   QSize(), QSize(120, 35), true, TolvaneButton::disposition(0));
    add_button->setText(text("TV_GUI_ADD_BUTTON"), true);
    add_button->force_size();
    strip_layout->addWidget(add_button, 0, Qt::AlignCenter);
    auto* strip = new QWidget(this);
    strip->setGeometry(0, 287, 280, add_button->height() + 10);
    strip->setLayout(strip_layout);

    tasks = new TaskList(this);
    tasks->setGeometry(0, 0, 280, 270);
    tasks->setFocusPolicy(Qt::NoFocus);
    tasks->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tasks->setUniformItemSizes(true);
    tasks->setAutoScroll(true);
    tasks->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    scroll_bar = new TolvaneScrollBar(false, this);
    scroll_bar->setGeometry(274, 0, 6, 270);
    scroll_bar->setFocusPolicy(Qt::NoFocus);
    scroll_bar->setOrientation(Qt::Vertical);
    tasks->setVerticalScrollBar(scroll_bar);
    tasks->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Must follow setVerticalScrollBar, which carries the old bar's slider settings, the single
    // step among them, over to the new one.
    tasks->verticalScrollBar()->setSingleStep(12);

    add_button->setGraphicsEffect(QtMiscMethods::generate_shadow(0, 0, 3, 0, 0, 0, 150));
    add_button->setToolTip(text("TV_GUI_ADD_TASK_TOOLTIP"));
    connect(add_button, &TolvaneButton::clicked, this, &FoldersTabSettings::bAddTask);
}

// A running load works on its own copies only: the tab (and the program's
// quit) does not wait for its platform requests.
FoldersTabSettings::~FoldersTabSettings() = default;

// Resets the page but starts no load; that is left to the next show_tab. With not_saved set,
// show_tab returns at once, so the message chosen here stays.
void FoldersTabSettings::init_content(const userconfig& config, bool not_saved)
{
    configuration = config;
    ++generation;
    loaded = false;
    tasks->hide();
    tasks->clear();
    add_button->hide();
    tasks_not_saved = not_saved;
    message_label->setText(text(not_saved ? "TV_GUI_TASKS_NOT_SAVED" : "TV_GUI_LOADING_TASKS_INFOS"));
    message_label->show();
    removed_tasks.clear();
}

void FoldersTabSettings::show_tab()
{
    // One load at a time. A page reset during a load is not forgotten: hasFinished calls show_tab
    // again if the page is visible.
    if (load_watcher != nullptr || tasks_not_saved)
        return;
    if (apimanager::get_instance()->get_connection_state() == brinx::connectionstate::disconnected) {
        message_label->setText(text("TV_GUI_MUST_CONNECT"));
        loaded = false;
        return;
    }
    if (loaded)
        return;
    // The load reads its own copy of the tasks: init_content may replace the page's meanwhile.
    auto load = std::make_shared<load_result>();
    load->generation = generation;
    load->jobs = configuration.tasks;
    const QString not_found = text("TV_GUI_TASK_REMOTE_FOLDER_NOT_FOUND");
    running_load = load;
    // A child: a tab closed while its load runs frees the watcher with itself.
    load_watcher = new QFutureWatcher<void>(this);
    // Connected before setFuture, so that a load that ends quickly cannot finish unheard.
    connect(load_watcher, &QFutureWatcher<void>::finished, this, &FoldersTabSettings::hasFinished);
    // Captures the shared result and the text by value but not `this`, so the tab can be destroyed
    // while the requests run; the shared_ptr keeps the result alive.
    load_watcher->setFuture(QtConcurrent::run([load, not_found] {
        const apifunctions api = apimanager::get_instance()->get_api();
        for (const syncjob& job : load->jobs) {
            // This text stays when a lookup fails with anything but OtherError, which ends the
            // whole load. If the second of three jobs answers OtherError, no task is kept; if it
            // fails otherwise and the rest succeed, all three are kept and the second bears the
            // not-found text.
            std::string remote_name = not_found.toStdString();
            const auto answer = api.get_folder_infos(job.remote_folder_id, 0, apifunctions::Minimal);
            if (answer.first != nullptr) {
                remote_name = answer.first->name;
                // The returned folder belongs to the caller; its name has been copied by now.
                delete answer.first;
            } else if (answer.second == ApiResponse::OtherError) {
                load->connection_error = true;
                load->tasks.clear();
                return;
            }
            taskguiinfos task;
            task.localPath = job.local_folder;
            task.taskId = job.id;
            task.remoteName = remote_name;
            task.remoteId = job.remote_folder_id;
            load->tasks.push_back(task);
        }
    }));
}

void FoldersTabSettings::hasFinished()
{
    // Deleted later because this slot runs inside the watcher's own signal. The pointer is cleared
    // before the possible show_tab call below, which would otherwise take the load as still
    // running.
    load_watcher->deleteLater();
    load_watcher = nullptr;
    const std::shared_ptr<load_result> load = std::move(running_load);
    if (load == nullptr || load->generation != generation) {
        // The page was reset while this load ran: a shown page loads anew.
        if (isVisible())
            show_tab();
        return;
    }
    if (load->connection_error) {
        // Stays false so that the next show_tab tries again.
        loaded = false;
        message_label->setText(text("TV_GUI_CONNECTION_ERROR2"));
        return;
    }
    loaded = true;
    message_label->hide();
    tasks->show();
    add_button->show();
    for (const taskguiinfos& task : load->tasks)
        tasks->add_task(task);
}

void FoldersTabSettings::bAddTask()
{
    tasks->add_task();
}

foldersettings FoldersTabSettings::get_settings() const
{
    foldersettings settings;
    settings.deletedTasks = removed_tasks;
    for (int row = 0; row < tasks->count(); ++row) {
        // A row without a TaskWidget gives null and is passed over; of the others only the
        // new_task rows are reported.
        const auto* widget = qobject_cast<TaskWidget*>(tasks->itemWidget(tasks->item(row)));
        if (widget != nullptr && widget->kind() == TaskWidget::new_task)
            settings.newTasks.push_back(widget->task());
    }
    return settings;
}

void FoldersTabSettings::propagate_wheel_event(QWheelEvent* event)
{
    // Calls the bar's handler directly instead of dispatching the event, so event filters on the
    // bar do not see it. The two key methods below do the same.
    scroll_bar->wheelEvent(event);
}

void FoldersTabSettings::propagate_key_press_event(QKeyEvent* event)
{
    scroll_bar->keyPressEvent(event);
}

void FoldersTabSettings::propagate_key_release_event(QKeyEvent* event)
{
    scroll_bar->keyReleaseEvent(event);
}
