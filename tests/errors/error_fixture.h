/*
 * Lets a test drive the error registry and read the outcome as plain text. The registry's bus
 * records are drained and turned into one line each, and the callbacks found in them are kept by
 * error id, so messages have to be read before a retry or hide can be pressed. A pressed retry
 * reaches the recording queue or stopper, where a gate can hold it in mid-flight. The managers,
 * the bus and the seam slots are shared by the whole process, so the fixture resets them before
 * and after each test.
 */
#pragma once

// The sync-error registry against the fake platform: the connection manager
// signed in from a stored configuration (a real config.db in a fake home),
// the registry fresh for each test, its bus messages read back with the
// exact types the user interface reads, and the seams above it recorded.
#include "MiscClasses/containerkeys.h"
#include "MiscClasses/msgdispatch.h"
#include "MiscClasses/tolvaneexception.h"
#include "api/apimanager.h"
#include "errors/error_callback.h"
#include "errors/error_manager.h"
#include "errors/error_services.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"
#include "tests/api/api_fixture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace errortest {

using namespace apitest;
using bus_record = genericcontainer<std::string>;

// A gate a seam call stops at until the test opens it.
class Gate
{
public:
    // Called by the seam: records the arrival, then waits for the opening.
    void pass()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Counted before the wait, so that wait_arrivals can return while this caller is still
        // held.
        ++arrived_;
        // The test and the held callers wait on the same condition variable, so all are woken and
        // each checks its own condition.
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    // Counts arrivals since the gate was made, not callers held now: after two free passes, a
    // third that is held needs wait_arrivals(3). Returns false after 20 seconds.
    bool wait_arrivals(int count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return arrived_ >= count; });
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Later passes wait until open() (the gate starts open).
    void close()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Nobody waits for a closed gate, so no wake-up is needed. A caller woken by open() that
        // has not yet checked again finds the gate closed and stays held.
        open_ = false;
    }
    int arrived()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrived_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
    bool open_ = true;
};

// The engine's side of a retry, recorded.
class RecordingQueue : public error_event_queue
{
public:
    struct RemoteEvent
    {
        int source;
        int type;
        int special;
        long long event_id;
        long long target;
        long long parent;
        int task;
    };

    void add_local_add_event(int task, const std::string& path) override
    {
        // Passed before the mutex is taken; a call held here with the mutex locked would block the
        // test in local_events().
        gate.pass();
        if (failures > 0) {
            // With failures at 2, the next two calls throw and the third is recorded. A failed
            // call still counts as an arrival at the gate.
            --failures;
            throw tolvaneexception(0, "queue refused", "add_local_add_event");
        }
        std::lock_guard<std::mutex> lock(mutex);
        local.emplace_back(task, path);
    }
    // Does not look at failures: only local adds can be made to throw.
    void add_remote_event(const RemoteEventEntity& event) override
    {
        gate.pass();
        std::lock_guard<std::mutex> lock(mutex);
        // Filled by position, so the order must follow the fields of RemoteEvent. Swapping event,
        // target and parent id would still compile.
        remote.push_back({static_cast<int>(event.getSource()), static_cast<int>(event.getEventType()),
                          static_cast<int>(event.getSpecialType()), event.getEventId(), event.getTargetId(),
                          event.getParentId(), event.getTaskId()});
    }
    std::vector<std::pair<int, std::string>> local_events()
    {
        // Retries record from threads of their own, so the test gets a copy made under the lock.
        std::lock_guard<std::mutex> lock(mutex);
        return local;
    }
    std::vector<RemoteEvent> remote_events()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return remote;
    }

    Gate gate;
    std::atomic<int> failures{0}; // the next calls that throw

private:
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> local;
    std::vector<RemoteEvent> remote;
};

class RecordingStopper : public error_task_stopper
{
public:
    void stop_task_synchronization(int task, const std::string& folder, bool remove) override
    {
        gate.pass();
        std::lock_guard<std::mutex> lock(mutex);
        // Task 7 with folder /a and remove set is kept as "7 /a removed", otherwise as "7 /a
        // kept".
        stops.push_back(std::to_string(task) + " " + folder + (remove ? " removed" : " kept"));
    }
    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return stops;
    }

    Gate gate;

private:
    std::mutex mutex;
    std::vector<std::string> stops;
};

// Every message of the group, removed and freed, then the loose ones of key.
inline std::vector<std::unique_ptr<bus_record>> take_group()
{
    // The bus hands out raw pointers that the caller must delete. Wrapping them also frees the
    // records when a caller ignores the result, as the fixture does to empty the bus.
    std::vector<std::unique_ptr<bus_record>> out;
    for (bus_record* record : msgdispatch::get_instance()->get_group(containerkeys::ERROR_NOTIF_GROUP, true))
        out.emplace_back(record);
    return out;
}

inline std::vector<std::unique_ptr<bus_record>> take_loose(const std::string& key)
{
    std::vector<std::unique_ptr<bus_record>> out;
    for (bus_record* record : msgdispatch::get_instance()->get(key, true))
        out.emplace_back(record);
    return out;
}

class ErrorRegistryTest : public PlatformTest
{
protected:
    ErrorRegistryTest()
    {
        apimanager::dispose();
        configurationmanager::dispose();
        root = id(account.roots.front());
        sync_folder = home.root() + "/Sync";
        std::filesystem::create_directories(sync_folder);
        auto* facade = databasesynchronisation::get_instance();
        userconfig stored = signed_in_config();
        // Stored before the connection manager is created, because connect() below signs in from
        // this configuration.
        EXPECT_TRUE(facade->set_config(&stored));
        syncjob task;
        task.local_folder = sync_folder;
        task.remote_folder_id = root;
        task_id = facade->addTask(task);
        // Dropped once more, so that the instance passed to connect() is created after the
        // configuration and the task were stored.
        configurationmanager::dispose();
        EXPECT_EQ(apimanager::get_instance()->connect(configurationmanager::get_instance(), false), 0);
        site = "https://127.0.0.1:" + std::to_string(platform.port()) + "/#docs/";

        error_manager::dispose();
        // The bus outlives the registry; what is left on it would otherwise be read as messages of
        // this test.
        take_group();
        take_loose(containerkeys::MSG_SYNC_PAUSED);
        take_loose(containerkeys::MSG_CLOSE_APP);
        queue = std::make_shared<RecordingQueue>();
        stopper = std::make_shared<RecordingStopper>();
        // Both seams are in place before the registry is created below.
        error_event_queue_slot().install(queue);
        error_task_stopper_slot().install(stopper);
        registry = error_manager::get_instance();
    }
    ~ErrorRegistryTest() override
    {
        // Opened first: a retry held at a closed gate could not finish, and the wait below would
        // run to its limit.
        queue->gate.open();
        stopper->gate.open();
        // Retries run on threads of their own: the registry stays until they are done.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Covers the errors whose Added message was read with callbacks, since only those are in
        // actions. The 20 seconds are one limit for all of them together.
        for (const auto& entry : actions)
            while (registry->is_error_retried(entry.first) && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        error_event_queue_slot().install(nullptr);
        error_task_stopper_slot().install(nullptr);
        error_manager::dispose();
        take_group();
        take_loose(containerkeys::MSG_SYNC_PAUSED);
        take_loose(containerkeys::MSG_CLOSE_APP);
        apimanager::dispose();
        configurationmanager::dispose();
        databasesynchronisation::dispose();
    }

    // The messages posted since the last call, each read with the exact type
    // its consumer uses; the actions of every Added message are kept by id.
    std::vector<std::string> messages()
    {
        std::vector<std::string> out;
        // Does not wait; with nothing on the group the result is empty.
        for (const auto& record : take_group())
            out.push_back(describe(*record));
        return out;
    }

    // Waits until at least count messages are on the group, then takes them.
    std::vector<std::string> wait_messages(std::size_t count)
    {
        // Collects over several polls, so the result can hold more than count when messages arrive
        // together, or fewer when the time runs out.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::vector<std::string> out;
        while (out.size() < count && std::chrono::steady_clock::now() < limit) {
            for (const std::string& text : messages())
                out.push_back(text);
            if (out.size() < count)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return out;
    }

    // Gives lines such as "deleted 4", "retry_failed 4" or "added 4 kind=... path=/a
    // actions=retryhide", with no space between the two actions. It also stores the callbacks, so
    // it is more than a formatter.
    std::string describe(const bus_record& record)
    {
        using namespace containerkeys;
        const unsigned int id = record.get<unsigned int>(ERROR_NOTIF_ID);
        const std::string number = std::to_string(id);
        // A record without the Added key reports the result of a retry; with neither key it is
        // shown as unknown.
        if (!record.exists(ERROR_NOTIF_ADDED)) {
            if (!record.exists(ERROR_NOTIF_RETRY_SUCCESS))
                return "unknown " + number;
            return std::string(record.get<bool>(ERROR_NOTIF_RETRY_SUCCESS) ? "retry_succeeded "
                                                                           : "retry_failed ") +
                   number;
        }
        if (!record.get<bool>(ERROR_NOTIF_ADDED))
            return "deleted " + number;
        // The kind decides which objects the record carries and with what types, so it is read
        // before any of them.
        const auto kind = record.get<error_type::error_type>(ERROR_NOTIF_TYPE);
        std::string out = "added " + number + " kind=" + std::to_string(static_cast<int>(kind));
        switch (kind) {
        case error_type::path2long:
            out += " path=" + record.get<std::string>(ERROR_NOTIF_OBJ) +
                   " link=" + record.get<std::string>(ERROR_NOTIF_OBJ2);
            break;
        case error_type::path2long_at_init: {
            out += " folder=" + record.get<std::string>(ERROR_NOTIF_OBJ) + " paths=";
            // Each path is closed by a semicolon, so an empty list shows as "paths=" alone.
            for (const std::string& path : record.get<std::list<std::string>>(ERROR_NOTIF_OBJ2))
                out += path + ";";
            break;
        }
        case error_type::insufficient_remote_storage:
            out += " quota=" +
                   std::to_string(static_cast<int>(
                       record.get<remote_storage_error_type::remote_storage_error_type>(ERROR_NOTIF_OBJ))) +
                   " link=" + record.get<std::string>(ERROR_NOTIF_OBJ2) +
                   " name=" + record.get<std::string>(ERROR_NOTIF_OBJ3) +
                   " used=" + std::to_string(record.get<unsigned long>(ERROR_NOTIF_OBJ4)) +
                   " limit=" + std::to_string(record.get<unsigned long>(ERROR_NOTIF_OBJ5));
            break;
        case error_type::insufficient_local_storage:
            // This kind carries no object. A stray one is written into the text, so that a
            // comparison of the whole line fails.
            if (record.exists(ERROR_NOTIF_OBJ))
                out += " unexpected-object";
            break;
        default:
            out += " path=" + record.get<std::string>(ERROR_NOTIF_OBJ);
            if (record.exists(ERROR_NOTIF_OBJ2))
                out += " unexpected-object";
            break;
        }
        // Returns before anything is stored, so press_retry and press_hide have no entry for this
        // id.
        if (!record.exists(ERROR_NOTIF_CALLBCKS))
            return out + " actions=none";
        const error_callback actions = record.get<error_callback>(ERROR_NOTIF_CALLBCKS);
        // The local variable hides the member of the same name, hence this->. A later Added
        // message with the same id replaces the entry.
        this->actions[id] = actions;
        out += " actions=";
        out += actions.retry ? "retry" : "";
        out += actions.hide ? "hide" : "";
        return out;
    }

    // Needs an Added message with this id to have been read, otherwise at() throws
    // std::out_of_range, and a line that listed the retry action, since the callback is
    // dereferenced unchecked.
    void press_retry(unsigned int id) { (*actions.at(id).retry)(); }
    void press_hide(unsigned int id) { (*actions.at(id).hide)(); }

    long long root = 0;
    int task_id = 0;
    std::string sync_folder;
    std::string site; // the folder link up to the folder id
    std::shared_ptr<RecordingQueue> queue;
    std::shared_ptr<RecordingStopper> stopper;
    error_manager* registry = nullptr;
    // Filled by describe(); the destructor also uses the ids to know which retries to wait for.
    std::map<unsigned int, error_callback> actions;
};

} // namespace errortest
