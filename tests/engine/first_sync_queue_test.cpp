// The first synchronisation's remote queue: its order, and the count of
// each (type, target, parent, task) that finds a repeat without a walk.
#include "engine/first_sync_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

using R = RemoteEventEntity;
using remote_ptr = first_sync_queue::remote_ptr;

// Parent and task default to 1, so a test that passes only a target varies just one part of the
// key. Two calls with the same arguments give two separate objects with equal fields, which is why
// a freshly made event can serve as a probe for one already queued.
remote_ptr event(int type, long long target, long long parent = 1, int task = 1)
{
    remote_ptr out(new R(R::Generated));
    out->setEventType(static_cast<R::EventType>(type));
    out->setTargetId(target);
    out->setParentId(parent);
    out->setTaskId(task);
    return out;
}

// Walks the queue from front to back without taking anything out, so a test can compare the whole
// order and then go on using the same queue.
std::vector<long long> targets(const first_sync_queue& queue)
{
    std::vector<long long> out;
    for (const remote_ptr& queued : queue)
        out.push_back(queued->getTargetId());
    return out;
}

using T = std::vector<long long>;

} // namespace

TEST(FirstSyncQueue, ARepeatIsTheSameTypeTargetParentAndTask)
{
    first_sync_queue queue;
    queue.append(event(R::AddFile, 7, 1, 1));
    struct row
    {
        const char* name;
        remote_ptr probe;
        bool repeat;
    };
    // Each row after the first differs from the queued event (AddFile, 7, 1, 1) in exactly one
    // field, so a failing row names the field the comparison ignores.
    const row rows[] = {
        {"same", event(R::AddFile, 7, 1, 1), true},
        {"other type", event(R::AddDir, 7, 1, 1), false},
        {"other target", event(R::AddFile, 8, 1, 1), false},
        {"other parent", event(R::AddFile, 7, 2, 1), false},
        {"other task", event(R::AddFile, 7, 1, 2), false},
    };
    for (const row& r : rows)
        EXPECT_EQ(r.repeat, queue.holds_like(*r.probe)) << r.name;
}

TEST(FirstSyncQueue, KeepsItsOrderAndForgetsWhatLeaves)
{
    first_sync_queue queue;
    queue.append(event(R::AddFile, 2));
    queue.append(event(R::AddFile, 3));
    queue.prepend(event(R::AddFile, 1));
    queue.append(event(R::AddFile, 3)); // queued twice (the shared form tests nothing)
    EXPECT_EQ((T{1, 2, 3, 3}), targets(queue));
    EXPECT_EQ(1, queue.take_first()->getTargetId());
    EXPECT_FALSE(queue.holds_like(*event(R::AddFile, 1)));
    queue.remove_if([](const remote_ptr& queued) { return queued->getTargetId() == 3; });
    EXPECT_EQ((T{2}), targets(queue));
    EXPECT_FALSE(queue.holds_like(*event(R::AddFile, 3))) << "both copies went";
    queue.append(event(R::AddFile, 3));
    queue.append(event(R::AddFile, 3));
    // The queue is 2, 3, 3 here: the two removals take 2 and one of the 3s. The count for 3 must
    // drop from 2 to 1, not to nothing.
    queue.remove_first();
    queue.remove_first();
    EXPECT_TRUE(queue.holds_like(*event(R::AddFile, 3))) << "one copy is still queued";
    EXPECT_EQ(1, queue.size());
}

// An event changed while queued (its task found meanwhile) still leaves the
// count it entered it under.
TEST(FirstSyncQueue, TheCountFollowsTheKeyAnEventWasQueuedUnder)
{
    first_sync_queue queue;
    // The handle is kept because the test changes the event after it was queued.
    const remote_ptr queued = event(R::AddFile, 5, 1, 0);
    queue.append(queued);
    queued->setTaskId(4);
    queue.take_first();
    // Taking the count off under the new task 4 would leave the entry for task 0 behind, and this
    // probe would then find a repeat in an empty queue.
    EXPECT_FALSE(queue.holds_like(*event(R::AddFile, 5, 1, 0)));
    EXPECT_FALSE(queue.holds_like(*event(R::AddFile, 5, 1, 4)));
    EXPECT_TRUE(queue.isEmpty());
}

} // namespace RUVED_UNITY_ID
