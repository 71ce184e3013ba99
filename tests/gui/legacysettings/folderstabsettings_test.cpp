// The Folders page and its save through the settings window, against the
// fake platform and a real config.db.
#include "gui/legacysettings/folderstabsettings.h"
#include "gui/legacysettings/tasklist.h"
#include "gui/legacysettings/taskwidget.h"
#include "gui/legacysettings/tolvanesettingswindow.h"
#include "gui/legacysettings/tolvanetabmenu.h"
#include "gui/tolvanebutton.h"
#include "storage/TaskManager.h"
#include "tests/gui/legacysettings/legacy_platform_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QThreadPool>
#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace RUVED_UNITY_ID {

namespace {

using namespace legacytest;
using ruvedtest::FakeAccount;
using ruvedtest::FaultStep;

// Reads the page through the widgets a user sees. Rows are compared as plain strings of the form
// "local -> remote", and platform traffic is measured by counting requests.
class FoldersTab : public LegacyPlatformTest
{
protected:
    static QStringList rows(FoldersTabSettings& tab)
    {
        QStringList out;
        // The list is walked by index, so the strings come out in display order and a comparison
        // also checks the order of the rows.
        TaskList* list = tab.task_list();
        for (int i = 0; i < list->count(); ++i) {
            auto* row = qobject_cast<TaskWidget*>(list->itemWidget(list->item(i)));
            out << row->findChild<QLineEdit*>(QStringLiteral("leLocalFolder"))->text() +
                       QStringLiteral(" -> ") +
                       row->findChild<QLineEdit*>(QStringLiteral("leRemoteFolder"))->text();
        }
        return out;
    }
    static QLabel* message(QWidget& tab) { return tab.findChild<QLabel*>(QStringLiteral("lLoadingMessage")); }

    // Counts the folder requests since the platform started, whatever their method or answer. A
    // test therefore takes the difference of two calls.
    std::size_t folder_requests() const
    {
        std::size_t count = 0;
        // rfind with position 0 can match only at the start, which makes it a prefix test:
        // "/api/folder/12" counts, "/api/account" does not.
        for (const auto& request : platform.requests())
            if (request.target.rfind("/api/folder/", 0) == 0)
                ++count;
        return count;
    }
};

// Loads two tasks, one with a remote folder that exists and one without. The missing folder must
// give a row with a placeholder text, not an error for the whole page.
TEST_F(FoldersTab, RowsShowEachTaskWithItsRemoteNameInConfigurationOrder)
{
    const auto projects = add("Projects", root);
    add_task(home.home() + "/A", static_cast<long long>(projects));
    add_task(home.home() + "/B", 987654321012LL); // no such folder
    FoldersTabSettings tab(nullptr);
    tab.init_content(configurationmanager::get_instance()->get_config(), false);
    // init_content alone sets the loading text; the requests start only with show_tab(), which is
    // why the count is taken between the two.
    EXPECT_EQ(message(tab)->text(), tr("TV_GUI_LOADING_TASKS_INFOS"));
    const std::size_t before = folder_requests();
    tab.show_tab();
    tab.show_tab(); // a second activation while loading starts nothing
    ASSERT_TRUE(wait_for([&] { return !tab.is_loading(); }));
    // Kept for the last check: the number must not move when a page that is already loaded is
    // activated again.
    const std::size_t asked = folder_requests();
    EXPECT_EQ(asked - before, 2u) << "one request per task";
    EXPECT_TRUE(message(tab)->isHidden());
    EXPECT_EQ(rows(tab), (QStringList{QString::fromStdString(home.home() + "/A -> Projects"),
                                      QString::fromStdString(home.home() + "/B -> ") +
                                          tr("TV_GUI_TASK_REMOTE_FOLDER_NOT_FOUND")}));
    tab.show_tab(); // loaded: nothing more is asked
    EXPECT_EQ(folder_requests(), asked);
}

// A failed load must not count as loaded. The page shows the error with no rows, and the next
// show_tab() asks the platform again.
TEST_F(FoldersTab, NoAnswerShowsTheConnectionErrorAndTheNextActivationLoadsAgain)
{
    add_task(home.home() + "/A", static_cast<long long>(root));
    FoldersTabSettings tab(nullptr);
    tab.init_content(configurationmanager::get_instance()->get_config(), false);
    // script_always keeps answering 500 until clear_faults() is called, so a repeated request
    // within the first load would fail as well.
    platform.script_always("GET", "/api/folder/{id}", FaultStep::answer(500));
    tab.show_tab();
    ASSERT_TRUE(wait_for([&] { return !tab.is_loading(); }));
    EXPECT_EQ(message(tab)->text(), tr("TV_GUI_CONNECTION_ERROR2"));
    EXPECT_EQ(tab.task_list()->count(), 0);
    platform.clear_faults();
    tab.show_tab();
    ASSERT_TRUE(wait_for([&] { return !tab.is_loading(); }));
    EXPECT_EQ(tab.task_list()->count(), 1);
}

TEST_F(FoldersTab, NotSavedTasksBlockTheLoad)
{
    add_task(home.home() + "/A", static_cast<long long>(root));
    FoldersTabSettings tab(nullptr);
    // The second argument says that tasks are not saved yet. With true, show_tab() starts no load
    // and shows the reason instead.
    tab.init_content(configurationmanager::get_instance()->get_config(), true);
    tab.show_tab();
    EXPECT_FALSE(tab.is_loading());
    EXPECT_EQ(message(tab)->text(), tr("TV_GUI_TASKS_NOT_SAVED"));
}

// Follows the page's own bookkeeping without a save: removed rows become deletedTasks, a new row
// becomes a newTasks entry, and init_content throws both away.
TEST_F(FoldersTab, RemovedAndAddedRowsAreWhatASaveGets)
{
    add_task(home.home() + "/A", static_cast<long long>(add("One", root)));
    add_task(home.home() + "/B", static_cast<long long>(add("Two", root)));
    FoldersTabSettings tab(nullptr);
    tab.init_content(configurationmanager::get_instance()->get_config(), false);
    tab.show_tab();
    ASSERT_TRUE(wait_for([&] { return !tab.is_loading(); }));
    TaskList* list = tab.task_list();
    // The later row goes first, so index 0 stays valid whether or not the first removal has
    // already shortened the list. It also makes the removal order B, A differ from the row order
    // A, B, and deletedTasks must follow the removals.
    qobject_cast<TaskWidget*>(list->itemWidget(list->item(1)))->bDeleteTask();
    qobject_cast<TaskWidget*>(list->itemWidget(list->item(0)))->bDeleteTask();
    // Runs pending events, so that a removal left to the event loop is finished before the new row
    // is added.
    QCoreApplication::processEvents();
    tab.bAddTask();
    const foldersettings settings = tab.get_settings();
    ASSERT_EQ(settings.deletedTasks.size(), 2u);
    EXPECT_EQ(settings.deletedTasks[0].localPath, home.home() + "/B");
    EXPECT_EQ(settings.deletedTasks[1].localPath, home.home() + "/A");
    ASSERT_EQ(settings.newTasks.size(), 1u);
    // An untouched new row is still reported, with an empty path and remote id 0. The page itself
    // does not filter it out.
    EXPECT_TRUE(settings.newTasks[0].localPath.empty());
    EXPECT_EQ(settings.newTasks[0].remoteId, 0);
    // A new init_content forgets the pending changes and empties the list; rows come back only
    // with the next show_tab().
    tab.init_content(configurationmanager::get_instance()->get_config(), false);
    EXPECT_TRUE(tab.get_settings().deletedTasks.empty());
    EXPECT_EQ(tab.task_list()->count(), 0);
}

// Adds the steps of a whole save: the window is opened on the page, rows are changed, the window
// saves, and the result is read from config.db. The fixture's control records what was stopped,
// started and asked.
class FoldersSave : public FoldersTab
{
protected:
    // Opens the window on the Folders page and waits for its rows.
    void open(TolvaneSettingsWindow& window)
    {
        // The window is shown before the tab is chosen, and the wait ends the load, so a test can
        // use the rows as soon as open() returns.
        window.show();
        window.tabs()->set_active_tab(2, true);
        ASSERT_TRUE(wait_for([&] { return !window.folders()->is_loading(); }));
    }
    // Returns once is_saving() is false, which says that the save has ended, not that it
    // succeeded; the callers check the outcome. ASSERT_TRUE needs a void function and leaves only
    // this helper when it fails.
    static void save(TolvaneSettingsWindow& window)
    {
        window.saveSettingsButtonClicked();
        ASSERT_TRUE(wait_for([&] { return !window.is_saving(); }));
    }
    // One configured task, the configuration locked, an administrator check that refuses.
    std::shared_ptr<FixedAdminCheck> refusing_lock()
    {
        // The caller gets the check back to read how often it was asked, and has to take it out of
        // the slot when done.
        auto refusing = std::make_shared<FixedAdminCheck>(false);
        brinx::config::admin_check_slot().install(refusing);
        add_task(home.home() + "/A", static_cast<long long>(add("One", root)));
        configurationmanager::get_instance()->set_config_locked(true);
        // EXPECT_TRUE and not ASSERT_TRUE, because the function returns a value.
        EXPECT_TRUE(configurationmanager::get_instance()->save_config_file());
        return refusing;
    }
    // Drops the configuration instance first, so the list is what was stored and in the stored
    // order, not what a window left in memory.
    std::vector<std::string> stored_folders()
    {
        configurationmanager::dispose();
        std::vector<std::string> out;
        for (const syncjob& job : configurationmanager::get_instance()->get_config().tasks)
            out.push_back(job.local_folder);
        return out;
    }
};

// Removing a task ends the synchronisation and the configuration entry but leaves the local files
// in place, which note.txt shows. A second window then checks that the page agrees with the store.
TEST_F(FoldersSave, ARemovedTaskIsStoppedAndGoneAfterReopeningItsFolderStays)
{
    const std::string kept = home.home() + "/A";
    std::filesystem::create_directories(kept);
    ruvedtest::write_file(kept + "/note.txt", "mine");
    const int a = add_task(kept, static_cast<long long>(add("One", root)));
    add_task(home.home() + "/B", static_cast<long long>(add("Two", root)));
    {
        // The block destroys the first window before the configuration instance is dropped and a
        // second window is opened.
        TolvaneSettingsWindow window(nullptr);
        open(window);
        TaskList* list = window.folders()->task_list();
        ASSERT_EQ(list->count(), 2);
        qobject_cast<TaskWidget*>(list->itemWidget(list->item(0)))->bDeleteTask();
        QCoreApplication::processEvents();
        save(window);
        EXPECT_FALSE(window.is_saving_tasks());
    }
    ASSERT_EQ(control->stopped.size(), 1u);
    // The first member of the recorded pair is compared with the id that add_task returned, so it
    // was A that was stopped and not B.
    EXPECT_EQ(control->stopped[0].first, a);
    EXPECT_EQ(stored_folders(), std::vector<std::string>{home.home() + "/B"});
    EXPECT_EQ(ruvedtest::read_file(kept + "/note.txt"), "mine");

    TolvaneSettingsWindow reopened(nullptr);
    open(reopened);
    EXPECT_EQ(rows(*reopened.folders()), QStringList{QString::fromStdString(home.home() + "/B -> Two")});
}

// The refusal has to hold for both effects of a removal: no task is stopped and the stored list
// still has A, although its row was deleted on the page.
TEST_F(FoldersSave, ALockedConfigurationRefusesTheTaskChange)
{
    const auto refusing = refusing_lock();
    TolvaneSettingsWindow window(nullptr);
    open(window);
    TaskList* list = window.folders()->task_list();
    qobject_cast<TaskWidget*>(list->itemWidget(list->item(0)))->bDeleteTask();
    QCoreApplication::processEvents();
    save(window);
    // Takes the refusing check out of the shared slot, so that it does not answer for later code.
    brinx::config::admin_check_slot().install(nullptr);
    EXPECT_EQ(refusing->asked, 1);
    EXPECT_TRUE(control->stopped.empty());
    EXPECT_EQ(stored_folders(), std::vector<std::string>{home.home() + "/A"});
}

// Both sides hold a file, so the save has to ask which direction wins. With no answer the new task
// must leave no trace: nothing started, nothing stored, and the saving state ended.
TEST_F(FoldersSave, ClosingTheDirectionQuestionEndsTheSaveWithNothingRegistered)
{
    const std::string local = home.home() + "/New";
    std::filesystem::create_directories(local);
    ruvedtest::write_file(local + "/already.txt", "content");
    const auto projects = add("Projects", root);
    platform.tree().add_file(projects, "there.txt", "remote content", account.id);
    // An empty optional stands for the question being closed without a choice.
    control->answer = std::nullopt;
    TolvaneSettingsWindow window(nullptr);
    open(window);
    window.folders()->bAddTask();
    TaskList* list = window.folders()->task_list();
    fill_row(qobject_cast<TaskWidget*>(list->itemWidget(list->item(0))), local,
             static_cast<long long>(projects));
    save(window);
    EXPECT_EQ(control->asked, std::vector<std::string>{local});
    EXPECT_TRUE(control->started.empty());
    EXPECT_TRUE(stored_folders().empty());
    EXPECT_FALSE(window.is_saving_tasks());
}

// The counterpart of the closed question: the local folder exists but is empty, so the save goes
// through to the started task without asking.
TEST_F(FoldersSave, AnAddedTaskIsConfiguredRegisteredAndStarted)
{
    const std::string local = home.home() + "/New";
    std::filesystem::create_directories(local);
    const auto projects = add("Projects", root);
    // A configuration holds at least one task.
    add_task(home.home() + "/Other", static_cast<long long>(add("Other", root)));
    TolvaneSettingsWindow window(nullptr);
    open(window);
    window.folders()->bAddTask();
    TaskList* list = window.folders()->task_list();
    ASSERT_EQ(list->count(), 2);
    auto* row = qobject_cast<TaskWidget*>(list->itemWidget(list->item(1)));
    fill_row(row, local, static_cast<long long>(projects));
    // The display name is a path built from the translated space label, the root folder's name and
    // the folder itself. For a root called R it ends in "/R/Projects".
    EXPECT_EQ(row->task().remoteName, "/" + tr("TV_GUI_CORPORATE_SPACE").toStdString() + "/" +
                                          platform.tree().node(root)->name + "/Projects");
    save(window);
    ASSERT_EQ(control->started.size(), 1u)
        << (messages->all().empty() ? QString() : messages->all().back()).toStdString();
    EXPECT_EQ(control->started[0].remote_folder_id, static_cast<long long>(projects));
    // The new task is stored after the existing one, so the vector also checks that the order is
    // kept.
    EXPECT_EQ(stored_folders(), (std::vector<std::string>{home.home() + "/Other", local}));
    EXPECT_TRUE(control->asked.empty()) << "an empty folder needs no question";
    // With no question asked there is no direction to apply, so the task manager must hold none
    // for the new task.
    EXPECT_EQ(TaskManager::getInstance()->getReinitDirection(control->started[0].id), SyncDirectionNone);
}

// Clicks a widget the way a user does, in its middle.
void click(QWidget* widget)
{
    // Checked before the use below; a null pointer or a hidden widget fails here with its cause,
    // since a user could not click it either.
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

// Gives null when no such button exists, which click() then reports. The search covers all
// descendants of the widget, so a row is passed to reach the button of that row.
TolvaneButton* button(QWidget* in, const char* name)
{
    return in->findChild<TolvaneButton*>(QString::fromLatin1(name));
}

// The only task goes and another comes within one save, driven by real clicks. The old one must be
// stopped, the new one started and stored alone, and the account settings must survive the change.
TEST_F(FoldersSave, RemovingEveryTaskAndAddingOneInTheSameSaveKeepsTheNewOne)
{
    const std::string local = home.home() + "/New";
    std::filesystem::create_directories(local);
    const int old = add_task(home.home() + "/Old", static_cast<long long>(add("One", root)));
    const auto two = add("Two", root);
    TolvaneSettingsWindow window(nullptr);
    open(window);
    TaskList* list = window.folders()->task_list();
    ASSERT_EQ(list->count(), 1);
    click(button(list->itemWidget(list->item(0)), "bDelete"));
    // The count is waited for, since the row may leave the list only after the click has returned.
    // Adding earlier could leave two rows.
    ASSERT_TRUE(wait_for([&] { return list->count() == 0; }));
    click(button(window.folders(), "bAddButton"));
    ASSERT_EQ(list->count(), 1);
    auto* row = qobject_cast<TaskWidget*>(list->itemWidget(list->item(0)));
    // The answers of both choosers are prepared before the clicks that open them, because the row
    // is expected to hold the chosen folder as soon as the click returns.
    local_chooser->answer = QString::fromStdString(local);
    click(button(row, "bLocalFolder"));
    accept_in_chooser(static_cast<long long>(two));
    click(button(row, "bRemoteFolder"));
    ASSERT_EQ(row->task().remoteId, static_cast<long long>(two));
    click(button(&window, "bValidateSettings"));
    ASSERT_TRUE(wait_for([&] { return !window.is_saving(); }));
    // The streamed text is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(messages->all().empty()) << messages->all().front().toStdString();
    ASSERT_EQ(control->stopped.size(), 1u);
    EXPECT_EQ(control->stopped[0].first, old);
    ASSERT_EQ(control->started.size(), 1u);
    EXPECT_EQ(stored_folders(), std::vector<std::string>{local});
    EXPECT_EQ(configurationmanager::get_instance()->get_config().apiHost, platform.host())
        << "the account is still configured";
}

TEST_F(FoldersSave, ReopeningTheWindowOnTheFoldersPageLoadsItsRowsAgain)
{
    add_task(home.home() + "/A", static_cast<long long>(add("One", root)));
    TolvaneSettingsWindow window(nullptr);
    open(window);
    ASSERT_EQ(window.folders()->task_list()->count(), 1);
    click(button(&window, "bBackHome"));
    EXPECT_FALSE(window.isVisible());
    window.show();
    // The wait is for the row and not for is_loading(), which is also false when no load was ever
    // started.
    ASSERT_TRUE(wait_for([&] { return window.folders()->task_list()->count() == 1; }))
        << message(*window.folders())->text().toStdString();
    EXPECT_TRUE(message(*window.folders())->isHidden());
}

// The refusal here comes with an unchanged page. After it the rows must be there again, with no
// message left over them.
TEST_F(FoldersSave, ARefusedLockCheckShowsTheRowsAgain)
{
    const auto refusing = refusing_lock();
    TolvaneSettingsWindow window(nullptr);
    open(window);
    click(button(&window, "bValidateSettings"));
    brinx::config::admin_check_slot().install(nullptr);
    // The count is read without waiting: the check is asked while the click is handled, so taking
    // it out of the slot right afterwards does not disturb it.
    EXPECT_EQ(refusing->asked, 1);
    ASSERT_TRUE(wait_for([&] { return window.folders()->task_list()->count() == 1; }))
        << message(*window.folders())->text().toStdString();
    EXPECT_TRUE(message(*window.folders())->isHidden());
}

// Holds the platform's answer to a folder request while the tab is destroyed. If the destructor
// waited for the answer, the release below could not be reached, the held step would time out
// after 20 seconds and released_in_time would be false.
TEST_F(FoldersSave, ClosingTheTabDoesNotWaitForItsLoad)
{
    add_task(home.home() + "/A", static_cast<long long>(add("One", root)));
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    bool released_in_time = false;
    platform.script("GET", "/api/folder/{id}", {FaultStep::held([&] {
                        std::unique_lock<std::mutex> lock(mutex);
                        entered = true;
                        changed.notify_all();
                        // A bound only so that a tab that waits fails instead of hanging.
                        released_in_time =
                            changed.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
                    })});
    {
        auto tab = std::make_unique<FoldersTabSettings>(nullptr);
        tab->init_content(configurationmanager::get_instance()->get_config(), false);
        tab->show_tab();
        std::unique_lock<std::mutex> lock(mutex);
        // Makes sure the request is really being held before the tab goes. The predicate also
        // covers a step that was entered before this wait began.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return entered; }));
        // Unlocked before the destruction, because the held step needs the mutex to return from
        // its own wait, even on a timeout.
        lock.unlock();
        tab.reset();
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    // Lets the background work end before the flag is read without the lock and before the locals
    // that the held step refers to go out of scope.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(released_in_time) << "the tab waited for its platform request";
}

// Saves a picture of the page with one loaded and one freshly filled row. The fixed paths keep the
// text shown independent of home.home().
TEST_F(FoldersSave, Picture)
{
    add_task("/home/alice/Documents", static_cast<long long>(add("Documents", root)));
    const auto photos = add("Photos", root);
    TolvaneSettingsWindow window(nullptr);
    open(window);
    click(button(window.folders(), "bAddButton"));
    TaskList* list = window.folders()->task_list();
    ASSERT_EQ(list->count(), 2);
    fill_row(qobject_cast<TaskWidget*>(list->itemWidget(list->item(1))), "/home/alice/Photos",
             static_cast<long long>(photos));
    list->scrollToTop();
    QWidget* page = window.folders();
    // The page's corner is mapped into window coordinates, and the picture's area starts there
    // with 280 by 200 pixels.
    save_picture(window, QStringLiteral("legacy-settings-folders"),
                 QRect(page->mapTo(&window, QPoint(0, 0)), QSize(280, 200)));
}

} // namespace

} // namespace RUVED_UNITY_ID
