// The pool of transfer slots on its own: the budgets of each direction, the
// starts they allow, and the next download a slot may take itself at the
// end of one.
#include "engine/transfer_dispatch.h"
#include "tests/engine/thread_doubles.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

using namespace enginetest;

namespace {

// Each test builds its own dispatcher on the stack, so the queues, hooks and slot maker held here
// outlive it. Scripted slots stay busy until a test ends them, which keeps the running counts
// steady between checks.
class Dispatch : public ::testing::Test
{
protected:
    Dispatch()
    {
        // The hooks capture the fixture and read its flags when called, so a test can flip an
        // answer after the dispatcher exists.
        calls.finished = [this](transfer_slot*) { ++finished; };
        calls.may_take_next = [this] { return may_take; };
        calls.no_hold_waits = [this] { return no_holds; };
    }

    static remote_ptr download(long long id)
    {
        auto e = remote_ptr::create(RemoteEventEntity::Platform);
        e->setEventId(id);
        e->setFullPath("/d/" + std::to_string(id));
        return e;
    }
    static local_ptr upload(const std::string& path)
    {
        auto e = local_ptr::create(LocalEventEntity::Watcher);
        e->setSourcePath(path);
        return e;
    }

    SlotPoolScope pool;
    transfer_queues queues;
    transfer_dispatch::hooks calls;
    int finished = 0;
    bool may_take = true;
    bool no_holds = true;
};

TEST_F(Dispatch, DownloadsTakeTheWholePoolUntilUploadsWaitThenShareIt)
{
    transfer_dispatch dispatch(queues, calls);
    dispatch.set_threads(4);
    dispatch.create_pool();
    ASSERT_EQ(pool.all().size(), 4u);
    for (int id = 1; id <= 6; ++id)
        queues.queue_download(download(id), false);
    dispatch.balance_for_download(false);
    EXPECT_EQ(dispatch.max_downloads(), 4);
    EXPECT_EQ(dispatch.max_uploads(), 0);
    // Four of the six downloads start, then the call returns false and ends the loop, leaving two
    // queued.
    while (dispatch.start_download()) {
    }
    EXPECT_EQ(dispatch.running_downloads(), 4);
    EXPECT_EQ(dispatch.running(), 4);
    EXPECT_EQ(queues.downloads().size(), 2);

    queues.queue_upload(upload("/u/a"));
    // With an upload waiting, the four threads split two and two, although four downloads are
    // still running above their new share.
    dispatch.balance_for_upload(true);
    EXPECT_EQ(dispatch.max_downloads(), 2);
    EXPECT_EQ(dispatch.max_uploads(), 2);
    // Every slot is busy: nothing starts until one is cleaned.
    dispatch.start_upload();
    EXPECT_EQ(dispatch.running_uploads(), 0);
}

TEST_F(Dispatch, SlotsWaitingForATurnDoubleThePoolAndTheDownloadBudget)
{
    // Must precede create_pool(), because the maker copies this flag into each slot as it makes
    // it.
    pool.gated = true;
    transfer_dispatch dispatch(queues, calls);
    dispatch.set_threads(2);
    dispatch.create_pool();
    EXPECT_EQ(pool.all().size(), 4u);
    dispatch.set_capacity(2);
    // Two threads give four slots; the download share of one becomes a budget of two.
    EXPECT_EQ(dispatch.max_downloads(), 1);
    EXPECT_EQ(dispatch.download_budget(), 2);
}

TEST_F(Dispatch, ASlotTakesTheNextDownloadOnlyWhenTheCoordinatorWouldStartIt)
{
    transfer_dispatch dispatch(queues, calls);
    dispatch.set_threads(2);
    dispatch.create_pool();
    for (int id = 1; id <= 3; ++id)
        queues.queue_download(download(id), false);
    dispatch.set_max_downloads(2);
    ASSERT_TRUE(dispatch.start_download());
    ASSERT_TRUE(dispatch.start_download());
    // Accepts whatever is offered, so a refusal below comes from the dispatcher and not from the
    // slot.
    const auto accept = [](const remote_ptr&) { return true; };

    // The ended download leaves the count and the next takes its place:
    // not past a budget lowered meanwhile.
    dispatch.set_max_downloads(1);
    // Two are running: one ends and one replaces it, which makes two against a budget of one.
    EXPECT_FALSE(dispatch.take_next_download(accept)) << "over the budget";
    dispatch.set_max_downloads(2);
    may_take = false;
    EXPECT_FALSE(dispatch.take_next_download(accept)) << "stopping or paused";
    may_take = true;
    no_holds = false;
    // A changed hold answer is followed by this refresh before the next take, whereas the may_take
    // flip above needs none.
    dispatch.refresh_next_on_end();
    EXPECT_FALSE(dispatch.take_next_download(accept)) << "a transfer waits for a hold";
    // The refusals left the third download in the queue.
    EXPECT_EQ(queues.downloads().size(), 1);
    no_holds = true;
    dispatch.refresh_next_on_end();
    EXPECT_TRUE(dispatch.take_next_download(accept));
    EXPECT_TRUE(queues.downloads().empty());
}

} // namespace

} // namespace RUVED_UNITY_ID
