#pragma once

// The local creation road on real folders: a task folder in a temporary
// home, its caches registered with the account's root of the fake platform,
// the connection manager signed in to it, a coordinator, the path states,
// and the executor's clock and error registry replaced by recorders.

#include "api/serverconfig.h"
#include "app/lifecycle/applicationinitialisation.h"
#include "engine/EventFilter.h"
#include "engine/EventWorker.h"
#include "engine/executor_seams.h"
#include "model/folders_manager.h"
#include "model/state_manager.h"
#include "storage/configurationmanager.h"
#include "storage/folderscache_store_bridge.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/executor_signin.h"

#include <QFileInfo>
#include <boost/filesystem.hpp>

namespace enginetest {

// The sync errors recorded for the user, one line each.
class RecordingErrors : public executor_seams::error_recorder
{
public:
    void insufficientRemoteRight(const std::string& path, int task) override
    {
        add("right|" + path + "|" + std::to_string(task));
    }
    void insufficientRemoteStorage(const std::string& path, long long parent, qint64 size, int task) override
    {
        add("storage|" + path + "|" + std::to_string(parent) + "|" + std::to_string(size) + "|" +
            std::to_string(task));
    }
    void invalidCase(const std::string& path, const apifunctions&, int task) override
    {
        add("case|" + path + "|" + std::to_string(task));
    }
    void invalidRemoteName(const std::string& path, int task) override
    {
        add("name|" + path + "|" + std::to_string(task));
    }
    std::vector<std::string> all()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }

private:
    void add(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

// The executor with the batches of generated events recorded on the way to
// the coordinator.
class BatchRecordingWorker : public EventWorker
{
public:
    BatchRecordingWorker() : EventWorker(true, nullptr) {}
    std::vector<QList<LocalEventEntity>> batches;

protected:
    void queueGeneratedEvents(const QList<LocalEventEntity>& batch) override
    {
        batches.push_back(batch);
        EventWorker::queueGeneratedEvents(batch);
    }
};

class ExecutorRoad : public EngineTest
{
protected:
    static constexpr int task = 1;

    void SetUp() override
    {
        EngineTest::SetUp();
        account = connectToFakePlatform(platform, home.home() + "/task1");
        root = static_cast<long long>(account.roots.front());

        base = home.home() + "/task1";
        boost::filesystem::create_directories(base);
        auto local = std::make_unique<FolderInfoCustom>();
        local->id = root;
        local->sync_type = FolderInfoCustom::Full;
        auto remote = std::make_unique<FolderInfoCustom>();
        remote->id = root;
        remote->sync_type = FolderInfoCustom::Full;
        remoteRoot = remote.get();
        prepareRemote(*remote);
        folderscache_store_bridge::install();
        folders_manager::get_instance()->add_manager(task, base, std::move(local), std::move(remote));
        state_manager::get_instance()->register_task(task, base);

        make_manager();
        worker.setCoordinator(manager.get());
        executor_seams::installErrorRecorder(errors);
        executor_seams::installClock([this] { return nowMs.load(); });
        EventWorker::clearStaleFileEvents();
    }

    void TearDown() override
    {
        executor_seams::installErrorRecorder(nullptr);
        executor_seams::installClock(nullptr);
        EventWorker::clearStaleFileEvents();
        applicationinitialisation::getInstance()->setServerConfig(nullptr);
        folders_manager::get_instance()->remove_manager(task);
        folders_cache_store::install(nullptr);
        state_manager::dispose();
        disconnectFromFakePlatform();
        configurationmanager::dispose();
        EngineTest::TearDown();
    }

    // Files the remote tree knows before the task starts.
    virtual void prepareRemote(FolderInfoCustom&) {}

    local_ptr creation(const std::string& path, bool file,
                       LocalEventEntity::Src src = LocalEventEntity::Watcher)
    {
        local_ptr e(new LocalEventEntity(src));
        e->setTaskId(task);
        e->setEventType(LocalEventEntity::Add);
        e->setSourcePath(path);
        e->setIsFile(file);
        return e;
    }

    // The badge of the path; 0 without one.
    int badge(const std::string& path)
    {
        FileStatus::FileStatus state = FileStatus::None;
        LockType::LockType lock = LockType::NoLock;
        if (!state_manager::get_instance()->getState(task, path, state, lock))
            return 0;
        return static_cast<int>(state);
    }

    std::size_t folderCreations() const { return platform.requests_to("/api/folder").size(); }

    // The platform's id of the folder of that name below the root; 0 if none.
    long long platformFolder(const std::string& name)
    {
        for (const ruvedtest::PlatformNode& child :
             platform.tree().children(static_cast<std::uint64_t>(root)))
            if (child.folder && child.name == name)
                return static_cast<long long>(child.id);
        return 0;
    }

    static bool dropped(const local_ptr& e) { return e->getStatus() && !e->isValidEvent(); }
    static bool retried(const local_ptr& e) { return !e->getStatus() && e->isValidEvent(); }

    ruvedtest::FakePlatform platform;
    ruvedtest::FakeAccount account;
    long long root = 0;
    std::string base;
    FolderInfoCustom* remoteRoot = nullptr;
    BatchRecordingWorker worker;
    std::shared_ptr<RecordingErrors> errors = std::make_shared<RecordingErrors>();
    std::atomic<qint64> nowMs{QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC).toMSecsSinceEpoch()};
};

} // namespace enginetest
