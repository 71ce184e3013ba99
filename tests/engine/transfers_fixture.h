#pragma once

// A coordinator over a pool of scripted transfer slots, with held process
// threads and a scheduler whose waits the test fires.

#include "tests/engine/engine_fixture.h"
#include "tests/engine/thread_doubles.h"
#include "tests/engine/worker_doubles.h"

#include <string>
#include <utility>

namespace enginetest {

class Transfers : public EngineTest
{
protected:
    EventManager& with_pool(int threads)
    {
        engine_neighbours n;
        n.remote_worker = remote;
        n.local_worker = local;
        n.scheduler = scheduler;
        n.listener = std::make_shared<RecordingListener>();
        EventManager& m = make_manager(n);
        m.setPresyncThreadNumber(threads);
        m.processPresyncThread();
        EXPECT_TRUE(eventually([&] { return remote->running(); }));
        // Slots that wait for a turn get as many spares.
        EXPECT_EQ(pool.all().size(), static_cast<std::size_t>(pool.gated ? 2 * threads : threads));
        return m;
    }
    remote_ptr download(long long id, int task = 1)
    {
        auto e = remote_ptr::create(E::Platform);
        e->setEventId(id);
        e->setEventType(E::AddFile);
        e->setTaskId(task);
        e->setFullPath("/d/" + std::to_string(id));
        return e;
    }
    local_ptr upload(const std::string& path, int task = 1,
                     LocalEventEntity::Src src = LocalEventEntity::Watcher)
    {
        auto e = local_ptr::create(src);
        e->setEventType(LocalEventEntity::Add);
        e->setSourcePath(path);
        e->setTaskId(task);
        return e;
    }
    void queue(EventManager& m, const remote_ptr& e, bool priority = false)
    {
        m.runOnCoordinator([&] { m.addEventToDownloadList(e, priority); });
    }
    void queue(EventManager& m, const local_ptr& e)
    {
        m.runOnCoordinator([&] { m.addEventToUploadList(e); });
    }
    // Ends the transfer the slot holds, and lets the coordinator act on it.
    void end(EventManager& m, ScriptedSlot* slot, bool success)
    {
        ASSERT_NE(slot, nullptr);
        const int before = slot->cleaned();
        slot->end(success);
        // The slot is cleaned inside the coordinator's handling; whatever
        // runs on its thread afterwards comes after the whole of it.
        ASSERT_TRUE(eventually([&] { return slot->cleaned() > before; }));
        m.runOnCoordinator([] {});
    }
    // Hands the upload to a slot, which ends it refused for `reason` (the
    // error value the transfer leaves on the event).
    void refuse(EventManager& m, const local_ptr& e, int reason)
    {
        queue(m, e);
        e->setErrorValue(reason);
        end(m, holding(e->getSourcePath()), false);
    }
    ScriptedSlot* holding(const std::string& path)
    {
        for (ScriptedSlot* slot : pool.all()) {
            if (slot->getLocalEvent() && slot->getLocalEvent()->getSourcePath() == path)
                return slot;
            if (slot->getRemoteEvent() && slot->getRemoteEvent()->getFullPath() == path)
                return slot;
        }
        return nullptr;
    }
    // The slot given this very event (two slots can share a path).
    ScriptedSlot* carrying(const void* event)
    {
        for (ScriptedSlot* slot : pool.all())
            if (slot->getRemoteEvent().data() == event || slot->getLocalEvent().data() == event)
                return slot;
        return nullptr;
    }
    std::pair<int, int> running()
    {
        int downloads = 0;
        int uploads = 0;
        for (ScriptedSlot* slot : pool.all())
            if (slot->busy())
                (slot->getRemoteEvent() ? downloads : uploads) += 1;
        return {downloads, uploads};
    }

    SlotPoolScope pool;
    std::shared_ptr<HeldRemoteWorker> remote = std::make_shared<HeldRemoteWorker>();
    std::shared_ptr<HeldLocalWorker> local = std::make_shared<HeldLocalWorker>();
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
};

} // namespace enginetest
