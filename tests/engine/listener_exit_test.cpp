// The coordinator's end with a poll of the event stream still running: the
// poll's events reach a live queue, never one already destroyed (the address
// sanitizer build reports the latter), whoever else holds the listener.
#include "tests/engine/engine_fixture.h"

#include <chrono>
#include <condition_variable>
#include <thread>

namespace RUVED_UNITY_ID {

using namespace enginetest;

namespace {

// A poll the platform holds open until the listener is closed; it answers
// `answerAfter` later and what it read then goes to the coordinator's intake,
// as a real poll's does. A stop waits for the poll's end a short while only.
class HeldPoll : public event_listener_control
{
public:
    explicit HeldPoll(std::chrono::milliseconds answerAfter) : answerAfter_(answerAfter) {}
    ~HeldPoll() override
    {
        close();
        if (poll_.joinable())
            poll_.join();
    }
    HeldPoll(const HeldPoll&) = delete;
    HeldPoll& operator=(const HeldPoll&) = delete;

    void start(long long fromEventId) override
    {
        poll_ = std::thread([this, fromEventId] {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                turn_.wait(lock, [this] { return closed_; });
            }
            std::this_thread::sleep_for(answerAfter_);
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
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
            turn_.notify_all();
        });
    }
    bool stop(int) override
    {
        close();
        std::unique_lock<std::mutex> lock(mutex_);
        ++stops_;
        return turn_.wait_for(lock, std::chrono::milliseconds(20), [this] { return ended_; });
    }
    void feed(EventManager& intake) { intake_ = &intake; }
    int stops()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return stops_;
    }
    bool ended()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return ended_;
    }

private:
    void close()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        turn_.notify_all();
    }

    const std::chrono::milliseconds answerAfter_;
    EventManager* intake_ = nullptr;
    std::mutex mutex_;
    std::condition_variable turn_;
    bool closed_ = false;
    bool ended_ = false;
    int stops_ = 0;
    std::thread poll_;
};

struct ExitCase
{
    std::string name;
    std::chrono::milliseconds answerAfter;
    // Whether the test keeps its own reference to the listener.
    bool shared;
};

class ListenerExit : public EngineTest, public ::testing::WithParamInterface<ExitCase>
{
};

TEST_P(ListenerExit, RunningPollEndsBeforeTheQueuesGo)
{
    add_local_folder(1, 500);
    auto poll = std::make_shared<HeldPoll>(GetParam().answerAfter);
    engine_neighbours n;
    n.listener = poll;
    EventManager& m = make_manager(std::move(n));
    poll->feed(m);
    m.setEventManagerStatus(EventManager::Sync);
    poll->start(700);
    std::shared_ptr<HeldPoll> kept;
    if (GetParam().shared)
        kept = poll;
    poll.reset();

    manager.reset();

    if (kept) {
        EXPECT_GE(kept->stops(), 1);
        EXPECT_TRUE(kept->ended()) << "the poll answered after the coordinator's end";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Exit, ListenerExit,
    ::testing::Values(ExitCase{"OwnedQuickAnswer", std::chrono::milliseconds(0), false},
                      ExitCase{"SharedQuickAnswer", std::chrono::milliseconds(0), true},
                      ExitCase{"SharedAnswerPastTheStopsBound", std::chrono::milliseconds(300), true},
                      ExitCase{"OwnedAnswerPastTheStopsBound", std::chrono::milliseconds(300), false}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return info.param.name; });

} // namespace

} // namespace RUVED_UNITY_ID
