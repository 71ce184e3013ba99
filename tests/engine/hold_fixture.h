#pragma once

// Engine tests of events that wait for a hold of the client on their path:
// the engine brought to its sync phase with both runs going and empty, and
// the holds forgotten after each test.

#include "model/internal_locks.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/thread_doubles.h"
#include "tests/engine/worker_doubles.h"

#include <memory>

namespace enginetest {

class HoldTest : public EngineTest
{
protected:
    void TearDown() override
    {
        internal_locks::dispose();
        EngineTest::TearDown();
    }
    // The sync phase with a remote and a local run going, both empty.
    EventManager& in_sync()
    {
        engine_neighbours n;
        n.remote_worker = remote;
        n.local_worker = local;
        n.transfers = transfers;
        n.scheduler = scheduler;
        n.listener = std::make_shared<RecordingListener>();
        EventManager& m = make_manager(n);
        reach_sync_phase(m, *remote, *local, *scheduler);
        return m;
    }

    std::shared_ptr<HeldRemoteWorker> remote = std::make_shared<HeldRemoteWorker>();
    std::shared_ptr<HeldLocalWorker> local = std::make_shared<HeldLocalWorker>();
    std::shared_ptr<RecordingTransfers> transfers = std::make_shared<RecordingTransfers>();
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
};

} // namespace enginetest
