/*
 * Stands in for the platform in a stall benchmark, using an in-process fake. The constructor signs
 * in a new account and keeps the resulting client. Direct calls and the listener's requests both
 * go through copies of that client's API object, while injected events and delays act on the fake
 * itself.
 */
#include "bench/coordinator_stall_platform.h"

#include "engine/EventListenerThread.h"
#include "engine/listener_loop.h"
#include "tests/support/fake_platform_client.h"

#include <chrono>

namespace {

class fake_stall_platform : public stall_platform
{
public:
    fake_stall_platform()
    {
        ruvedtest::FakeAccount wanted;
        wanted.login = "bench";
        wanted.password = "bench pass";
        client = ruvedtest::sign_in_new_account(platform, wanted);
        platform.events().set_poll_hold(std::chrono::milliseconds(500));
    }
    void set_delay_ms(int ms) override
    {
        // Faults are cleared first, so a new delay replaces the old one: 200 then 50 leaves 50 ms,
        // and zero or less leaves none.
        platform.clear_faults();
        if (ms <= 0)
            return;
        for (const char* route : {"/api/sync/event/{id}", "/api/account"})
            platform.script_always("GET", route, ruvedtest::FaultStep::delayed(ms));
    }
    void add_file_event(unsigned long long target, unsigned long long parent) override
    {
        platform.events().append("NEW", "Fichier", target, parent, "someone-else");
    }
    void call() override
    {
        const apifunctions copy = *client.api;
        auto answer = copy.get_account_infos();
        delete answer.first;
    }
    std::shared_ptr<event_listener_control> listener(EventManager& manager,
                                                     std::shared_ptr<connection_watch> connection) override
    {
        const apifunctions copy = *client.api;
        // The event callback and the loop keep this raw pointer, so the manager must outlive the
        // returned listener.
        EventManager* target = &manager;
        auto thread = std::make_unique<EventListenerThread>(
            nullptr, [copy] { return copy; },
            [target](QList<RemoteEventEntity>& events) { target->addRemoteEventList(events, true); });
        return std::make_shared<listener_loop>(target, std::move(thread), std::move(connection),
                                               std::make_shared<qt_engine_scheduler>(),
                                               listener_loop::hooks{});
    }

    // Declared before the client, so it is destroyed after it.
    ruvedtest::FakePlatform platform;
    ruvedtest::FakePlatformClient client;
};

} // namespace

std::unique_ptr<stall_platform> make_stall_platform()
{
    return std::make_unique<fake_stall_platform>();
}
