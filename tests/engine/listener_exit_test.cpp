// The coordinator's end with a poll of the event stream still running: the
// poll's events reach a live queue, never one already destroyed (the address
// sanitizer build reports the latter).
#include "tests/engine/engine_fixture.h"

#include <condition_variable>
#include <thread>

namespace RUVED_UNITY_ID {

using namespace enginetest;

namespace {

// A poll the platform holds open until the listener is closed; what it
// read then goes to the coordinator's intake, as a real poll's does.
class HeldPoll : public event_listener_control
{
public:
    explicit HeldPoll(std::shared_ptr<std::atomic<bool>> stopAsked) : stopAsked_(std::move(stopAsked)) {}
    ~HeldPoll() override { close(); }
    HeldPoll(const HeldPoll&) = delete;
    HeldPoll& operator=(const HeldPoll&) = delete;

    void start(long long fromEventId) override
    {
        poll_ = std::thread([this, fromEventId] {
            std::unique_lock<std::mutex> lock(mutex_);
            turn_.wait(lock, [this] { return closed_; });
            lock.unlock();
            QList<RemoteEventEntity> events;
            for (long long id = fromEventId; id < fromEventId + 50; ++id) {
                RemoteEventEntity e(E::Platform);
                e.setEventId(id);
                e.setEventType(E::AddFile);
                e.setTargetId(9000 + id);
                e.setParentId(500);
                events.append(e);
            }
            intake_->addRemoteEventList(events, true);
        });
    }
    bool stop(int) override
    {
        stopAsked_->store(true);
        close();
        return true;
    }
    void feed(EventManager& intake) { intake_ = &intake; }

private:
    void close()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        turn_.notify_all();
        if (poll_.joinable())
            poll_.join();
    }

    const std::shared_ptr<std::atomic<bool>> stopAsked_;
    EventManager* intake_ = nullptr;
    std::mutex mutex_;
    std::condition_variable turn_;
    bool closed_ = false;
    std::thread poll_;
};

class ListenerExit : public EngineTest
{
};

TEST_F(ListenerExit, RunningPollEndsBeforeTheQueuesGo)
{
    add_local_folder(1, 500);
    const auto stopAsked = std::make_shared<std::atomic<bool>>(false);
    auto poll = std::make_shared<HeldPoll>(stopAsked);
    engine_neighbours n;
    n.listener = poll;
    EventManager& m = make_manager(std::move(n));
    poll->feed(m);
    m.setEventManagerStatus(EventManager::Sync);
    poll->start(700);
    // The coordinator holds the only reference, as the client's own does.
    poll.reset();

    manager.reset();

    EXPECT_TRUE(stopAsked->load());
}

} // namespace

} // namespace RUVED_UNITY_ID
