#pragma once

// The local creation road on real folders: a task folder in a temporary
// home, its caches registered with the account's root of the fake platform,
// the connection manager signed in to it, a coordinator, the path states,
// the executor's clock replaced, the sync errors read from the bus.

#include "MiscClasses/containerkeys.h"
#include "MiscClasses/msgdispatch.h"
#include "api/serverconfig.h"
#include "engine/EventFilter.h"
#include "engine/EventWorker.h"
#include "engine/executor_seams.h"
#include "errors/error_manager.h"
#include "model/folders_manager.h"
#include "model/state_manager.h"
#include "storage/configurationmanager.h"
#include "storage/folderscache_store_bridge.h"
#include "storage/foldertree_registry.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/executor_seam_doubles.h"
#include "tests/engine/executor_signin.h"

#include <QFileInfo>
#include <boost/filesystem.hpp>
#include <map>

namespace enginetest {

// The sync errors announced to the user since the last call, as
// "kind|path" (kind alone for quota errors), read from the bus.
inline std::vector<std::string> takeRecordedErrors()
{
    using namespace containerkeys;
    static const std::map<int, std::string> kinds = {{error_type::invalid_case, "case"},
                                                     {error_type::insufficient_remote_storage, "storage"},
                                                     {error_type::invalid_remote_name, "name"},
                                                     {error_type::insufficient_remote_right, "right"}};
    std::vector<std::string> out;
    for (genericcontainer<std::string>* raw :
         msgdispatch::get_instance()->get_group(ERROR_NOTIF_GROUP, true)) {
        const std::unique_ptr<genericcontainer<std::string>> record(raw);
        if (!record->exists(ERROR_NOTIF_ADDED) || !record->get<bool>(ERROR_NOTIF_ADDED))
            continue;
        const int kind = record->get<error_type::error_type>(ERROR_NOTIF_TYPE);
        const auto name = kinds.find(kind);
        std::string line = name == kinds.end() ? std::to_string(kind) : name->second;
        if (kind != error_type::insufficient_remote_storage)
            line += "|" + record->get<std::string>(ERROR_NOTIF_OBJ);
        out.push_back(line);
    }
    return out;
}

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
        boost::filesystem::create_directories(base + "/Work");
        workId = static_cast<long long>(
            platform.tree().add_folder(static_cast<std::uint64_t>(root), "Work", account.id));
        // The local tree's root is the task folder itself (-1).
        auto local = std::make_unique<FolderInfoCustom>();
        local->id = -1;
        local->sync_type = FolderInfoCustom::Full;
        auto remote = std::make_unique<FolderInfoCustom>();
        remote->id = root;
        remote->sync_type = FolderInfoCustom::Full;
        remoteRoot = remote.get();
        // Work: a synchronised folder known to both trees and to the folder cache.
        ruvedtest::new_folder(workId, "Work", local.get(), FolderInfoCustom::Full);
        ruvedtest::new_folder(workId, "Work", remote.get(), FolderInfoCustom::Full);
        ASSERT_TRUE(db->add_folder(remote.get(), task, false, true, false));
        ASSERT_TRUE(db->add_folder(local.get(), task, true, true, false));
        prepareRemote(*remote);
        folderscache_store_bridge::install();
        foldertree_registry::install();
        folders_manager::get_instance()->add_manager(task, base, std::move(local), std::move(remote));
        state_manager::get_instance()->register_task(task, base);

        make_manager();
        worker.setCoordinator(manager.get());
        error_manager::dispose();
        takeRecordedErrors();
        executor_seams::clock_slot().install(std::make_shared<CounterClock>(nowMs));
        EventWorker::clearStaleFileEvents();
    }

    void TearDown() override
    {
        error_manager::dispose();
        takeRecordedErrors();
        executor_seams::clock_slot().install(nullptr);
        EventWorker::clearStaleFileEvents();
        executor_seams::server_config_source_slot().install(nullptr);
        folders_manager::get_instance()->remove_manager(task);
        folders_cache_store_slot().install(nullptr);
        foldertreeservice_slot().install(nullptr);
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
    long long workId = 0;
    std::string base;
    FolderInfoCustom* remoteRoot = nullptr;
    BatchRecordingWorker worker;
    std::atomic<qint64> nowMs{QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC).toMSecsSinceEpoch()};
};

} // namespace enginetest
