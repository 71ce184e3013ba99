/*
 * Gives each engine test a fresh world and takes it down again. SetUp hooks the log, opens the
 * database and registers two tasks; the test then builds its coordinator with make_manager, which
 * puts the fixture's doubles wherever the test gave no neighbour of its own. Work runs on other
 * threads, so tests wait with eventually or settle before they look at results, and the log and
 * most doubles sit behind a mutex. Helpers that read the coordinator need make_manager to have run
 * first.
 */
#pragma once

// Shared set-up of the engine tests: a private home with the real databases,
// registered tasks, a coordinator with recording neighbours and a watch on
// the engine's log lines.

#include "MiscClasses/internationalizationmanager.h"
#include "engine/EventManager.h"
#include "engine/FolderWatcher.h"
#include "engine/enginelog.h"
#include "model/FolderInfoCustom.h"
#include "resources/resources_init.h"
#include "storage/TaskManager.h"
#include "storage/databasesynchronisation.h"
#include "tests/support/folder_tree_builders.h"
#include "tests/support/sqlite_helpers.h"
#include "tests/support/temp_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace enginetest {

using E = RemoteEventEntity;

// Answers the platform question of relevance with a scripted code.
class ScriptedAccess : public platform_access
{
public:
    // The scripted code is handed back on each call, but true needs both the code ok and a
    // non-zero task, which is then written into the event. With code ok and task 0 the caller gets
    // false together with ok.
    bool folder_in_task(const remote_ptr& event, int& answer) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++asked;
        answer = code;
        if (code == platform_answer::ok && task != 0) {
            event->setTaskId(task);
            return true;
        }
        return false;
    }
    void disconnect() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++disconnects;
    }
    void mark_paused() override {}
    void mark_resumed() override {}
    void request_profile_picture() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++pictures;
    }
    std::mutex mutex;
    int code = platform_answer::not_found;
    int task = 0;
    int asked = 0;
    int disconnects = 0;
    int pictures = 0;
};

class RecordingNotifier : public user_notifier
{
public:
    void add(const QString& title, const QString& message, const QString& icon) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Joined into one string so that a test compares a whole note at once. An empty icon
        // leaves a closing "|", which first_sync_ends counts on.
        shown.push_back((title + "|" + message + "|" + icon).toStdString());
    }
    std::vector<std::string> notes()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return shown;
    }
    // How many times the end of a first synchronisation was announced.
    long first_sync_ends()
    {
        // Works on a copy, so the lock is not held during the count. The comparison is on the full
        // string: a note with the same title and message but with an icon is not counted.
        const std::vector<std::string> seen = notes();
        const std::string end = internationalizationmanager::get_instance()->get_translation_for(
                                    "TV_GUI_NOTIFICATION_INIT_TITLE") +
                                "|" +
                                internationalizationmanager::get_instance()->get_translation_for(
                                    "TV_GUI_NOTIFICATION_INIT_DONE") +
                                "|";
        return std::count(seen.begin(), seen.end(), end);
    }
    std::mutex mutex;
    std::vector<std::string> shown;
};

class RecordingConnection : public connection_watch
{
public:
    void handle_disconnect() override { ++disconnects; }
    void handle_connection_problem(bool seen) override { problems.push_back(seen); }
    std::atomic<int> disconnects{0};
    std::vector<bool> problems;
};

class SettableClock : public engine_clock
{
public:
    QDateTime now() const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return current;
    }
    void set(const QDateTime& when)
    {
        std::lock_guard<std::mutex> lock(mutex);
        current = when;
    }
    mutable std::mutex mutex;
    // A fixed start keeps results independent of the day the tests run; time moves only when a
    // test calls set.
    QDateTime current = QDateTime(QDate(2026, 3, 2), QTime(9, 0));
};

// The watchers' intake, to functions of the test.
class FunctionIntake : public local_event_intake
{
public:
    FunctionIntake(local_event_sink sink, folder_rescan rescan)
        : sink_(std::move(sink)), rescan_(std::move(rescan))
    {
    }
    // The test's function runs directly on the thread that reports the event, so whatever it
    // shares with the test body needs its own lock.
    void add(const LocalEventEntity& event) override { sink_(event); }
    void rescan(int taskId, const std::string& folder) override { rescan_(taskId, folder); }

private:
    local_event_sink sink_;
    folder_rescan rescan_;
};

// Installs the intake; a watcher added later sends to it. The fixtures
// empty the slot when a case ends.
inline void useIntake(
    local_event_sink sink, folder_rescan rescan = [](int, const std::string&) {})
{
    // The default rescan does nothing, which lets a test that only cares about events leave it
    // out.
    local_event_intake_slot().install(std::make_shared<FunctionIntake>(std::move(sink), std::move(rescan)));
}

struct LogLine
{
    std::string text;
    guilogging::guilogging gui;
};

class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        init_ruved_resources();
        internationalizationmanager::get_instance()->load_static_langs();
        // The observer captures the fixture and can be called from other threads, hence the lock.
        // It is set before the database opens, so lines logged from then on are caught too.
        enginelog::set_observer([this](const std::string& text, LoggingLevel, guilogging::guilogging gui) {
            std::lock_guard<std::mutex> lock(log_mutex);
            log.push_back({text, gui});
        });
        db = databasesynchronisation::get_instance();
        // One task already synchronised once and one not, so both kinds are there from the start.
        add_task(1, 100, true);
        add_task(2, 200, false);
        // A second connection to the same database file, for reading and changing rows behind the
        // client's back.
        config = std::make_unique<ruvedtest::SqliteFile>(db->config_db_path());
    }

    // The order matters. The intake goes first, so that no watcher added later reaches functions
    // of a finished test. The coordinator goes before the tasks and the database it works with,
    // and the observer stays until then to record its last lines. The test's own connection closes
    // before the database is disposed of. A fixture that overrides this must call it.
    void TearDown() override
    {
        local_event_intake_slot().install(nullptr);
        manager.reset();
        for (int task : tasks)
            TaskManager::getInstance()->deleteTask(task);
        enginelog::set_observer({});
        config.reset();
        databasesynchronisation::dispose();
    }

    void add_task(int id, long long remoteRoot, bool synced)
    {
        SyncTask task;
        task.taskId = id;
        task.remoteFolderId = remoteRoot;
        task.localPath = home.home() + "/task" + std::to_string(id);
        task.fullySyncOnce = synced;
        // Registers the path, for example home/task3 for id 3, without creating the folder here.
        // The id is kept so that TearDown can remove the task.
        TaskManager::getInstance()->addTask(task);
        tasks.push_back(id);
    }

    // Folders of the task's local tree, as the folder cache stores them:
    // sub-folders of the task's root (which this replaces).
    void add_local_folder(int task, std::initializer_list<long long> ids)
    {
        auto root = std::make_unique<FolderInfoCustom>();
        root->id = -1;
        root->sync_type = FolderInfoCustom::Full;
        for (const long long id : ids)
            ruvedtest::new_folder(id, "f" + std::to_string(id), root.get(), FolderInfoCustom::Full);
        // A failed ASSERT leaves this helper only; the test body carries on. As the root is
        // replaced, folders needed together go in one call: 500 and then 600 in two calls leaves
        // only f600.
        ASSERT_TRUE(db->add_folder(root.get(), task, true, true, false));
    }
    // The braces select the list overload; without them this would call itself for ever.
    void add_local_folder(int task, long long id) { add_local_folder(task, {id}); }

    EventManager& make_manager(engine_neighbours extra = {})
    {
        if (!extra.access)
            extra.access = access;
        if (!extra.clock)
            extra.clock = clock;
        if (!extra.notifier)
            extra.notifier = notifier;
        if (!extra.connection)
            extra.connection = connection;
        // The reference returned stays valid until TearDown or the next make_manager, which
        // destroys this coordinator once the new one is built.
        manager = std::make_unique<EventManager>(extra);
        return *manager;
    }

    // A coordinator in the given phase, folder 500 of task 1 in the folder cache.
    EventManager& in_phase(EventManager::EventManagerStatus status)
    {
        add_local_folder(1, 500);
        EventManager& m = make_manager();
        m.setEventManagerStatus(status);
        return m;
    }

    static RemoteEventEntity event(long long id, int type, long long target, long long parent, int task = 0)
    {
        RemoteEventEntity e(E::Platform);
        e.setEventId(id);
        e.setEventType(static_cast<E::EventType>(type));
        e.setTargetId(target);
        e.setParentId(parent);
        e.setTaskId(task);
        return e;
    }

    // Rows of the event table as "task|event|status|attempt|date", in order.
    std::vector<std::string> rows(const std::string& where = "") const
    {
        // The filter is pasted in as it stands, so it has to bring its own WHERE keyword.
        return config->rows("SELECT * FROM eventnumber " + where + " ORDER BY rowid");
    }
    void exec(const std::string& sql) const { ASSERT_EQ(config->exec(sql), SQLITE_OK) << sql; }

    std::vector<long long> queued_ids() const
    {
        std::vector<long long> ids;
        for (const remote_ptr& e : manager->remoteEvents())
            ids.push_back(e->getEventId());
        return ids;
    }

    bool logged(const std::string& part) const
    {
        std::lock_guard<std::mutex> lock(log_mutex);
        for (const LogLine& line : log)
            if (line.text.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> lines_with(const std::string& part) const
    {
        std::lock_guard<std::mutex> lock(log_mutex);
        std::vector<std::string> found;
        for (const LogLine& line : log)
            if (line.text.find(part) != std::string::npos)
                found.push_back(line.text);
        return found;
    }

    // Lets queued calls reach this thread and the coordinator's until the
    // condition holds (or a generous bound passes).
    template <typename Condition> bool eventually(Condition condition)
    {
        // The condition is tried first, so one that already holds returns without running any
        // queued call. After 20 seconds the answer is false, which the caller has to check.
        QElapsedTimer waited;
        waited.start();
        while (!condition()) {
            if (waited.elapsed() > 20000)
                return false;
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
        return true;
    }
    // Takes a coordinator over held runs and a hand-fired scheduler from its
    // presync to the sync phase: the first remote run ends empty, the
    // presync's end is fired, and both runs go again.
    template <typename Remote, typename Local, typename Scheduler>
    void reach_sync_phase(EventManager& m, Remote& remote, Local& local, Scheduler& scheduler)
    {
        // Task 2 is the one SetUp left unsynchronised; it is marked before the presync starts.
        TaskManager::getInstance()->setFullSyncTask(true, 2);
        m.processPresyncThread();
        EXPECT_TRUE(eventually([&] { return remote.runs() >= 1 && remote.running(); }));
        EXPECT_TRUE(remote.finish({}));
        // The run's end is handled on another thread, so the timer may not exist yet; firing
        // before it is pending would find nothing to fire.
        EXPECT_TRUE(eventually([&] { return scheduler.pending(EventManager::END_OF_PRESYNC_MS); }));
        EXPECT_TRUE(scheduler.fire(EventManager::END_OF_PRESYNC_MS, m));
        EXPECT_TRUE(eventually([&] { return m.getEventManagerStatus() == EventManager::Sync; }));
        EXPECT_TRUE(eventually([&] { return remote.running() && local.running(); }));
    }
    // Platform events the coordinator keeps until a hold on their path ends.
    static std::size_t remote_events_held(EventManager& m)
    {
        std::size_t n = 0;
        // The count is taken on the coordinator's thread, which owns the list. Writing to a local
        // by reference works because the call returns only after the function has run.
        m.runOnCoordinator([&] { n = m.remoteEventsWaitingForAHold(); });
        return n;
    }
    // Everything posted to the coordinator so far has run.
    void settle()
    {
        // The empty function queues behind the earlier calls, and waiting for it waits for them.
        // Work handed to other threads may still be running.
        manager->runOnCoordinator([] {});
    }

    // Declared first, so destroyed last, after the members that use files in it.
    ruvedtest::FakeHome home;
    databasesynchronisation* db = nullptr;
    std::unique_ptr<ruvedtest::SqliteFile> config;
    std::vector<int> tasks;
    std::shared_ptr<ScriptedAccess> access = std::make_shared<ScriptedAccess>();
    std::shared_ptr<SettableClock> clock = std::make_shared<SettableClock>();
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    std::shared_ptr<RecordingConnection> connection = std::make_shared<RecordingConnection>();
    std::unique_ptr<EventManager> manager;
    mutable std::mutex log_mutex;
    std::vector<LogLine> log;
};

} // namespace enginetest
