/*
 * Lets a worker run against the fake platform while its outward calls are kept for checking.
 * RecordingServices copies each call into one of two lists under one mutex, so the worker's thread
 * may write while the test's thread reads. WorkerTest's constructor signs in, installs the
 * recorder and registers the task; its destructor takes the recorder out and disposes of the
 * singletons before the next test. A test typically builds an event, hands it to a
 * FileTransferThread, then reads the badge and the recorded calls.
 */
#pragma once

// Shared by the worker tests: the block transfer fixture (fake platform, a
// task on a temporary folder) with the connection manager signed in to the
// platform, the task's badges, and doubles for what the worker asks of the
// coordinator and of the sync-error registry.
#include "api/apimanager.h"
#include "engine/LocalEventEntity.h"
#include "engine/workers/FileTransferThread.h"
#include "engine/workers/worker_seams.h"
#include "model/state_manager.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"
#include "tests/api/block_fixture.h"

#include <mutex>
#include <vector>

namespace workertest {

using namespace apitest;

// Filled by position in the order kind, path, task, size, parent, so moving a field means changing
// each record call. Size and parent stay 0 for "right" and "name".
struct error_call
{
    std::string kind;
    std::string path;
    int task = 0;
    unsigned long long size = 0;
    long long parent = 0;
};

class RecordingServices : public worker_services
{
public:
    void queue_hidden_download(const RemoteEventEntity& event) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        hidden_.emplace_back(event);
    }
    void insufficient_remote_right(const std::string& path, int task) override
    {
        record({"right", path, task, 0, 0});
    }
    void insufficient_remote_storage(const std::string& path, long long parent, unsigned long long size,
                                     int task) override
    {
        // The arguments arrive with parent before size, but the record holds size first.
        record({"storage", path, task, size, parent});
    }
    void invalid_remote_name(const std::string& path, int task) override
    {
        record({"name", path, task, 0, 0});
    }

    std::vector<RemoteEventEntity> hidden() const
    {
        // The copy is made under the lock, so the caller can walk it while the worker goes on
        // adding.
        std::lock_guard<std::mutex> lock(mutex_);
        return hidden_;
    }
    std::vector<error_call> errors() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return errors_;
    }

private:
    void record(error_call call)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        errors_.push_back(std::move(call));
    }

    mutable std::mutex mutex_;
    std::vector<RemoteEventEntity> hidden_;
    std::vector<error_call> errors_;
};

class WorkerTest : public BlockTransferTest
{
protected:
    WorkerTest()
    {
        userconfig config;
        config.apiHost = platform.host();
        config.useSsl = platform.tls();
        config.port = platform.port();
        config.accountid = account.id;
        config.access_token = token;
        // Drops an instance left from earlier, so the sign-in below starts on a new one.
        apimanager::dispose();
        // EXPECT and not ASSERT, because ASSERT returns from the function and cannot be used in a
        // constructor.
        EXPECT_EQ(apimanager::get_instance()->connect(config, false), 0);
        worker_services_slot().install(services);
        state_manager::get_instance()->register_task(block_task, base);
    }
    ~WorkerTest() override
    {
        worker_services_slot().install(nullptr);
        state_manager::dispose();
        apimanager::dispose();
        configurationmanager::dispose();
        databasesynchronisation::dispose();
    }

    QSharedPointer<LocalEventEntity> upload_event(const std::string& path,
                                                  LocalEventEntity::EventType type = LocalEventEntity::Add)
    {
        QSharedPointer<LocalEventEntity> event(new LocalEventEntity(LocalEventEntity::Watcher));
        event->setTaskId(block_task);
        event->setSourcePath(path);
        event->setParentId(root());
        event->setEventType(type);
        event->setIsFile(true);
        return event;
    }

    // Runs the worker's body once on its thread and gives its outcome.
    static bool run(FileTransferThread& worker)
    {
        worker.start();
        // Gives the thread two minutes; a timeout fails the test but still lets it go on to read
        // the outcome.
        EXPECT_TRUE(worker.wait(120000));
        return worker.downloadSuccess();
    }

    // The badge of the path; 0 when it has none.
    int badge(const std::string& path) const
    {
        FileStatus::FileStatus state = FileStatus::None;
        LockType::LockType lock = LockType::NoLock;
        if (!state_manager::get_instance()->getState(block_task, path, state, lock))
            return 0;
        return static_cast<int>(state);
    }

    // True when nothing holds the path in the busy-path registry.
    static bool free_path(const std::string& path)
    {
        // Probes by taking the lock itself: a refusal means the path is held. A lock that was
        // granted is released at once, so the probe leaves the path as it found it.
        if (!internal_locks::get_instance()->lock(path, internal_locks::upload))
            return false;
        internal_locks::get_instance()->unlock(path);
        return true;
    }

    std::size_t checks() const { return requests_to_prefix("POST", "/api/sync/check"); }

    // Initialised before the constructor's body, which installs it; the test keeps its own
    // reference to read the records.
    std::shared_ptr<RecordingServices> services = std::make_shared<RecordingServices>();
};

} // namespace workertest
