#pragma once

// The presync pipeline on real ground: a task folder in a temporary home
// with its folder caches (folderscache.db), the connection manager signed in
// to the fake platform, fresh queues, event numbers and registries, and the
// pipeline's threads stopped after every test.

#include "MiscClasses/threadinterruptions.h"
#include "api/apimanager.h"
#include "api/runtimecontext.h"
#include "model/internal_locks.h"
#include "model/rawevents.h"
#include "presync/eventsmanager.h"
#include "presync/pollermanager.h"
#include "presync/raweventsmanager.h"
#include "presync/threadmanagement.h"
#include "storage/eventnumbersmanager.h"
#include "storage/userconfig.h"
#include "tests/storage/cache_scenario_fixture.h"
#include "tests/support/fake_platform_client.h"
#include "tools/localplatform/fake_platform.h"

#include <chrono>
#include <functional>
#include <thread>

namespace pipelinetest {

inline void dispose_pipeline()
{
    threadmanagement::dispose();
    pollermanager::dispose();
    raweventsmanager::dispose();
    eventsmanager::dispose();
    eventnumbersmanager::dispose();
    internal_locks::dispose();
    threadinterruptions::dispose();
}

// Polls until `done` holds or the limit passes; the final answer.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(10000))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class PipelineScenario : public cachetest::BranchScenario
{
protected:
    void SetUp() override
    {
        BranchScenario::SetUp();
        logger::get_instance()->set_loggingLevel(LoggingLevel::ALL);
        dispose_pipeline();
        fake.events().set_poll_hold(std::chrono::milliseconds(300));
        ruvedtest::FakeAccount wanted;
        wanted.login = "alice";
        wanted.password = "s3cret pass";
        const ruvedtest::FakePlatformClient client = ruvedtest::sign_in_new_account(fake, wanted);
        account = client.account;
        root = static_cast<long long>(account.roots.front());
        apimanager::dispose();
        userconfig config;
        config.apiHost = fake.host();
        config.useSsl = fake.tls();
        config.port = fake.port();
        config.accountid = client.account.id;
        config.username = client.account.login;
        config.access_token = client.token;
        syncjob job;
        job.id = task;
        job.local_folder = base_;
        job.remote_folder_id = root;
        config.tasks.push_back(job);
        ASSERT_EQ(0, apimanager::get_instance()->connect(config, false));
        apimanager::get_instance()->set_one_or_more_task_active(true);
        ASSERT_EQ(brinx::connectionstate::connected, apimanager::get_instance()->get_connection_state());
        // Both trees start at the account's root.
        local_.reset(cachetest::folder(root, "Ruved", nullptr));
        remote_.reset(cachetest::folder(root, "Ruved", nullptr));
        raweventsmanager::get_instance();
        eventsmanager::get_instance();
        eventnumbersmanager::get_instance();
        internal_locks::get_instance();
        threadinterruptions::get_instance();
    }

    void TearDown() override
    {
        dispose_pipeline();
        apimanager::dispose();
        runtimecontext::reset();
        BranchScenario::TearDown();
    }

    syncjob job_of(int id, const std::string& folder, syncmode::syncmode mode) const
    {
        syncjob job;
        job.id = id;
        job.local_folder = folder;
        job.remote_folder_id = root;
        job.sync_mode = mode;
        return job;
    }

    static raweventsmanager* raw() { return raweventsmanager::get_instance(); }
    static eventsmanager* typed() { return eventsmanager::get_instance(); }

    // What the queue hands out now, each event described, then finished
    // (the queue frees it and reports its number as handled).
    static std::vector<std::string> take_raw(const std::function<std::string(raweventbase*)>& describe)
    {
        std::vector<std::string> out;
        while (raweventbase* e = raw()->get_event()) {
            out.push_back(describe(e));
            raw()->mark_as_done(e);
        }
        return out;
    }

    // The numbers registered so far: task -> number -> handled.
    static eventnumbersmap numbers()
    {
        auto found = eventnumbersmanager::get_instance()->get_events_numbers();
        return found ? *found : eventnumbersmap{};
    }

    std::size_t requests_to_events() const
    {
        std::size_t count = 0;
        for (const auto& request : fake.requests())
            if (request.target.rfind("/api/sync/event/", 0) == 0)
                ++count;
        return count;
    }

    ruvedtest::FakePlatform fake;
    ruvedtest::FakeAccount account;
    long long root = 0;
};

} // namespace pipelinetest
