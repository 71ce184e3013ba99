/*
 * Drives the raw event queue the way its users do: events are added, get_event hands one out, and
 * mark_as_done or mark_as_failed gives it back. The cases check what happens on that path: local
 * changes swallowed by ignore entries, events held by a wait, outdated lock events dropped,
 * platform numbers reported and badge states sent. get_event does more than fetch: it also moves
 * held events to the waiting list, so some cases call it just for that. Counts and look-ups then
 * serve as evidence.
 */
#include "model/ignore_list_service.h"
#include "presync/ignorelistbridge.h"
#include "presync_fixture.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace RUVED_UNITY_ID {

namespace {

using boost::posix_time::seconds;
using presynctest::PresyncTest;
using presynctest::remote;

// Types as used here: 0 creation, 1 modification, 2 deletion, 13 and 14 ignore entries for a
// creation and a deletion. The object goes to the queue, and the tests don't delete it.
rawlocalevent* local(const std::string& path, int type, int task = 4)
{
    return new rawlocalevent(path, type, task);
}

class RawQueue : public PresyncTest
{
};

// ---- Ignore list ----

struct IgnoreCase
{
    const char* name;
    int ignore_type;
    std::string ignore_path;
    int event_type;
    std::string event_path;
    bool swallowed;
};

// GoogleTest prints a failing parameter with this; without it the case would show as raw bytes.
std::ostream& operator<<(std::ostream& out, const IgnoreCase& c)
{
    return out << c.name;
}

class RawQueueIgnore : public RawQueue, public ::testing::WithParamInterface<IgnoreCase>
{
};

TEST_P(RawQueueIgnore, OneEntryAgainstOneLocalChange)
{
    const auto& c = GetParam();
    raw()->add_ignore_event(local(c.ignore_path, c.ignore_type));
    raw()->add_event(local(c.event_path, c.event_type));
    raweventbase* handed = raw()->get_event();
    if (c.swallowed) {
        // An entry that swallows a change is used up with it; one that doesn't match stays, hence
        // 0 here against 1 below.
        EXPECT_EQ(handed, nullptr);
        EXPECT_EQ(raw()->get_ignored_events_number(), 0u);
    } else {
        ASSERT_NE(handed, nullptr);
        EXPECT_EQ(handed->get_type(), c.event_type);
        EXPECT_EQ(raw()->get_ignored_events_number(), 1u);
        raw()->mark_as_done(handed);
    }
    EXPECT_EQ(raw()->get_events_number(true, true, true), 0u);
}

// An entry matches on kind and path together. Both spellings of é, one code point or e with a
// combining accent, count as the same path, but letter case does make a difference. A modification
// passes even when its path has an entry.
INSTANTIATE_TEST_SUITE_P(
    Rules, RawQueueIgnore,
    ::testing::Values(
        IgnoreCase{"CreationOfSamePath", 13, "/base/a.txt", 0, "/base/a.txt", true},
        IgnoreCase{"CreationOfNfdSpelling", 13, "/base/caf\xC3\xA9.txt", 0, "/base/cafe\xCC\x81.txt", true},
        IgnoreCase{"DeletionOfSamePath", 14, "/base/a.txt", 2, "/base/a.txt", true},
        IgnoreCase{"DeletionNotTakenByCreationEntry", 13, "/base/a.txt", 2, "/base/a.txt", false},
        IgnoreCase{"CreationNotTakenByDeletionEntry", 14, "/base/a.txt", 0, "/base/a.txt", false},
        IgnoreCase{"OtherPath", 13, "/base/a.txt", 0, "/base/b.txt", false},
        IgnoreCase{"OtherLetterCase", 13, "/base/a.txt", 0, "/base/A.txt", false},
        IgnoreCase{"ModificationNeverSwallowed", 13, "/base/a.txt", 1, "/base/a.txt", false}),
    [](const ::testing::TestParamInfo<IgnoreCase>& info) { return std::string(info.param.name); });

TEST_F(RawQueue, OneEntrySwallowsOnlyTheFirstCreation)
{
    raw()->add_ignore_event(local("/base/a.txt", 13));
    raw()->add_event(local("/base/a.txt", 0));
    raw()->add_event(local("/base/a.txt", 0));
    raweventbase* handed = raw()->get_event();
    ASSERT_NE(handed, nullptr);
    EXPECT_EQ(raw()->get_events_number(false, true, false), 0u);
    raw()->mark_as_done(handed);
}

TEST_F(RawQueue, RemovingAnUnknownEntryChangesNothing)
{
    raw()->add_ignore_event(local("/base/a.txt", 13));
    // Same path, type and task as the entry but another object: removal goes by identity, not by
    // content. The stranger lives on the stack, so the queue mustn't take it over either.
    rawlocalevent stranger("/base/a.txt", 13, 4);
    raw()->remove_ignore_event(&stranger);
    EXPECT_EQ(raw()->get_ignored_events_number(), 1u);
}

TEST_F(RawQueue, RemovedEntrySwallowsNothing)
{
    auto* entry = local("/base/a.txt", 13);
    raw()->add_ignore_event(entry);
    raw()->remove_ignore_event(entry);
    raw()->add_event(local("/base/a.txt", 0));
    raweventbase* handed = raw()->get_event();
    ASSERT_NE(handed, nullptr);
    raw()->mark_as_done(handed);
}

TEST_F(RawQueue, UnusedEntriesExpire)
{
    raw()->add_ignore_event(local("/base/a.txt", 13));
    // With a lifetime of L seconds the entry still counts at L - 1 and is gone at L + 1. No event
    // has to arrive for it to expire.
    clock.advance(seconds(raweventsmanager::IGNORE_LIFETIME_SECONDS - 1));
    EXPECT_EQ(raw()->get_ignored_events_number(), 1u);
    clock.advance(seconds(2));
    EXPECT_EQ(raw()->get_ignored_events_number(), 0u);
    raw()->add_event(local("/base/a.txt", 0));
    raweventbase* handed = raw()->get_event();
    ASSERT_NE(handed, nullptr) << "an expired entry swallowed a change";
    raw()->mark_as_done(handed);
}

TEST_F(RawQueue, IgnoreListIsBoundedOldestDroppedFirst)
{
    const std::size_t total = raweventsmanager::MAX_IGNORED_EVENTS + 10;
    // Ten more than the limit, so f0 to f9 are pushed out. The creation of f0 is therefore handed
    // out, while that of the last file still meets its entry.
    for (std::size_t i = 0; i < total; ++i)
        raw()->add_ignore_event(local("/base/f" + std::to_string(i), 13));
    EXPECT_EQ(raw()->get_ignored_events_number(), raweventsmanager::MAX_IGNORED_EVENTS);
    raw()->add_event(local("/base/f0", 0));
    raw()->add_event(local("/base/f" + std::to_string(total - 1), 0));
    raweventbase* handed = raw()->get_event();
    ASSERT_NE(handed, nullptr);
    EXPECT_EQ(static_cast<rawlocalevent*>(handed)->path, "/base/f0");
    EXPECT_EQ(raw()->get_events_number(false, true, false), 0u)
        << "the newest entry should have swallowed its change";
    raw()->mark_as_done(handed);
}

TEST_F(RawQueue, ModelServiceAddsAndTakesBackEntries)
{
    ignorelistbridge::install_for_model();
    auto service = ignore_list_service_slot().get();
    ASSERT_NE(service, nullptr);
    const auto old_entry = service->add_ignore(4, "/base/old.txt", ignore_list_service::change::deletion);
    const auto new_entry = service->add_ignore(4, "/base/new.txt", ignore_list_service::change::creation);
    EXPECT_NE(old_entry, new_entry);
    EXPECT_EQ(raw()->get_ignored_events_number(), 2u);

    // The move failed: both go back; a second take-back is harmless.
    service->remove_ignore(old_entry);
    service->remove_ignore(new_entry);
    service->remove_ignore(new_entry);
    EXPECT_EQ(raw()->get_ignored_events_number(), 0u);
    // The shared tear-down doesn't empty this slot, so the case has to.
    ignore_list_service_slot().install(nullptr);
}

TEST_F(RawQueue, ModelServiceEntrySwallowsTheMovesOwnChanges)
{
    ignorelistbridge bridge;
    // A move from old.txt to new.txt shows up as a deletion and a creation; each uses up its own
    // entry.
    const auto deletion = bridge.add_ignore(4, "/base/old.txt", ignore_list_service::change::deletion);
    bridge.add_ignore(4, "/base/new.txt", ignore_list_service::change::creation);
    raw()->add_event(local("/base/old.txt", 2));
    raw()->add_event(local("/base/new.txt", 0));
    EXPECT_EQ(raw()->get_event(), nullptr);
    EXPECT_EQ(raw()->get_ignored_events_number(), 0u);
    bridge.remove_ignore(deletion); // already used: nothing to take back
}

// ---- Order ----

TEST_F(RawQueue, EmptyQueueHandsOutNothing)
{
    EXPECT_EQ(raw()->get_event(), nullptr);
    EXPECT_EQ(raw()->get_events_number(true, true, true), 0u);
}

TEST_F(RawQueue, EventsComeOutInArrivalOrderPriorityFirst)
{
    raw()->add_event(remote(5, 4, 1));
    raw()->add_events({remote(5, 4, 2), remote(5, 4, 3)});
    raweventbase* first = raw()->get_event();
    // Event 1 is already in hand, so the priority event can't go before it, but it does pass 2 and
    // 3, which were queued earlier.
    raw()->add_priority_event(remote(5, 4, 9));
    std::vector<std::uint64_t> order{static_cast<rawremoteevent*>(first)->event_id};
    raw()->mark_as_done(first);
    while (raweventbase* e = raw()->get_event()) {
        order.push_back(static_cast<rawremoteevent*>(e)->event_id);
        raw()->mark_as_done(e);
    }
    EXPECT_EQ(order, (std::vector<std::uint64_t>{1, 9, 2, 3}));
}

TEST_F(RawQueue, WaitingEventIsOvertakenAndKeepsItsPlace)
{
    auto* held = remote(5, 4, 1);
    held->set_wait_time(30);
    raw()->add_event(held);
    raw()->add_event(remote(5, 4, 2));
    raweventbase* e = raw()->get_event();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(static_cast<rawremoteevent*>(e)->event_id, 2u);
    raw()->mark_as_done(e);
    // Null means that nothing is ready, not that the queue is empty: event 1 is still held for its
    // 30 s.
    EXPECT_EQ(raw()->get_event(), nullptr);
    clock.advance(seconds(31));
    e = raw()->get_event();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(static_cast<rawremoteevent*>(e)->event_id, 1u);
    raw()->mark_as_done(e);
}

TEST_F(RawQueue, FailedEventGoesBehindTheOthers)
{
    raw()->add_events({remote(5, 4, 1), remote(5, 4, 2)});
    raweventbase* e = raw()->get_event();
    // The failed event is offered again without the clock moving, so a failure sets no wait by
    // itself; it only costs event 1 its place.
    raw()->mark_as_failed(e);
    std::vector<std::uint64_t> order;
    while (raweventbase* next = raw()->get_event()) {
        order.push_back(static_cast<rawremoteevent*>(next)->event_id);
        raw()->mark_as_done(next);
    }
    EXPECT_EQ(order, (std::vector<std::uint64_t>{2, 1}));
}

// ---- Remote lock events ----

TEST_F(RawQueue, LockEventOfIgnoredAuthorIsDroppedAndReported)
{
    // Nobody is handed this event, yet its number has to be reported as handled, just as if it had
    // been done.
    raw()->add_event(remote(11, 4, 70, 5, "-3"));
    EXPECT_EQ(raw()->get_event(), nullptr);
    EXPECT_TRUE(reported_handled(reported(), 4, 70));
}

TEST_F(RawQueue, OlderPriorityLockEventIsDroppedBehindANewerOne)
{
    auto* newer = remote(11, 4, 80, 5, "bob");
    // The wait keeps 80 in the queue as something to compare with. Lock events are compared by
    // target file and number, across types 11 and 12: 79 for file 5 is older and goes, while 79
    // for file 6 and 81 for file 5 stay, which makes 3 with the held one.
    newer->set_wait_time(30);
    raw()->add_event(newer);
    EXPECT_EQ(raw()->get_event(), nullptr); // the newer one now waits
    raw()->add_priority_event(remote(12, 4, 79, 5, "bob"));
    EXPECT_EQ(raw()->get_events_number(false, true, false), 1u);
    raw()->add_priority_event(remote(12, 4, 79, 6, "bob")); // another file
    raw()->add_priority_event(remote(12, 4, 81, 5, "bob"));
    EXPECT_EQ(raw()->get_events_number(false, true, false), 3u);
}

TEST_F(RawQueue, FailedOlderLockEventIsDroppedAndReported)
{
    raw()->add_event(remote(11, 4, 60, 5, "bob"));
    raweventbase* older = raw()->get_event();
    ASSERT_NE(older, nullptr);
    auto* newer = remote(12, 4, 61, 5, "bob");
    newer->set_wait_time(30);
    raw()->add_event(newer);
    EXPECT_EQ(raw()->get_event(), nullptr); // moves the newer one to the waiting list
    // The same rule on the way back: a failed event is normally queued again, but 61 for the same
    // file is there already. So 60 is dropped, the count of 1 being 61 alone, and its number is
    // reported.
    raw()->mark_as_failed(older);
    EXPECT_EQ(raw()->get_events_number(false, true, true), 1u);
    EXPECT_TRUE(reported_handled(reported(), 4, 60));
}

// ---- Event numbers ----

TEST_F(RawQueue, DoneEventReportsItsNumber)
{
    raw()->add_event(remote(5, 4, 42));
    auto* with_number = local("/base/n.txt", 2);
    // A local event has number 0 by default and then reports nothing, as z.txt shows; given a
    // number, it reports it like a remote one. That leaves 42 and 43 for task 4.
    with_number->event_id = 43;
    raw()->add_event(with_number);
    raw()->add_event(local("/base/z.txt", 2));
    raweventbase* first = raw()->get_event();
    EXPECT_TRUE(reported().empty()) << "nothing is reported before the event is done";
    raw()->mark_as_done(first);
    raw()->mark_as_done(raw()->get_event());
    raw()->mark_as_done(raw()->get_event());
    const auto numbers = reported();
    EXPECT_TRUE(reported_handled(numbers, 4, 42));
    EXPECT_TRUE(reported_handled(numbers, 4, 43));
    ASSERT_EQ(numbers.count(4), 1u);
    EXPECT_EQ(numbers.at(4).size(), 2u);
}

TEST_F(RawQueue, FailedEventReportsNothing)
{
    raw()->add_event(remote(5, 4, 42));
    // A failed event comes back later, so its number must stay open: reporting it now would count
    // the change as handled.
    raw()->mark_as_failed(raw()->get_event());
    EXPECT_TRUE(reported().empty());
}

// ---- Badge states of local creations ----

TEST_F(RawQueue, QueuedLocalCreationShowsAsSynchronising)
{
    raw()->add_event(local("/base/a.txt", 0, 4));
    raweventbase* e = raw()->get_event();
    ASSERT_NE(e, nullptr);
    const auto calls = badges->taken();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].task, 4);
    EXPECT_EQ(calls[0].path, "/base/a.txt");
    EXPECT_EQ(calls[0].state, FileStatus::Synchronizing);
    // The recorder notes Unset for calls that carry no lock state, so NoLock here shows that the
    // state came through set_states.
    EXPECT_EQ(calls[0].lock, LockType::NoLock);
    EXPECT_FALSE(calls[0].notify);
    raw()->mark_as_done(e);
}

TEST_F(RawQueue, CreationOfFileLockedBySomeoneElseIsDroppedOffline)
{
    ruvedtest::TempDir dir;
    const std::string path = dir.child("locked.txt");
    brindlecovelocks::get_instance()->lock(path, false, "bob", false);
    ASSERT_EQ(brindlecovelocks::get_instance()->get_lock_info(path), LockType::LockedBySomeoneElse);
    raw()->add_event(local(path, 0, 4));
    // The creation is dropped, not held, and the badge goes to Offline instead of Synchronizing,
    // this time with a notification.
    EXPECT_EQ(raw()->get_event(), nullptr);
    const auto calls = badges->taken();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].state, FileStatus::Offline);
    EXPECT_TRUE(calls[0].notify);
    brindlecovelocks::get_instance()->unlock(path);
}

// ---- Look-ups ----

TEST_F(RawQueue, RemoteCreationLookupsSearchEveryList)
{
    raw()->add_event(remote(3, 4, 1, 100));
    raw()->add_event(remote(4, 4, 2, 200));
    EXPECT_TRUE(raw()->remote_file_creation_exists(100));
    EXPECT_FALSE(raw()->remote_file_creation_exists(200));
    EXPECT_TRUE(raw()->remote_directory_creation_exists(200));
    // One call spreads the two over different lists: event 1 is in progress and event 2 is in the
    // waiting list. The look-ups must cover both, and the file look-up must not answer for a
    // directory's id.
    raweventbase* in_hand = raw()->get_event();
    EXPECT_TRUE(raw()->remote_file_creation_exists(100));      // in progress now
    EXPECT_TRUE(raw()->remote_directory_creation_exists(200)); // waiting now
    raw()->mark_as_done(in_hand);
    EXPECT_FALSE(raw()->remote_file_creation_exists(100));
}

struct LocalLookupCase
{
    const char* name;
    std::string queued;
    int queued_type;
    std::string asked;
    // This flag and the next say which kinds the question covers; a queued modification answers
    // for created.
    bool created;
    bool deleted;
    // Applies to the file name alone; the folder part is compared exactly either way.
    bool case_sensitive;
    bool found;
};

std::ostream& operator<<(std::ostream& out, const LocalLookupCase& c)
{
    return out << c.name;
}

class RawQueueLocalLookup : public RawQueue, public ::testing::WithParamInterface<LocalLookupCase>
{
};

TEST_P(RawQueueLocalLookup, Answers)
{
    const auto& c = GetParam();
    raw()->add_event(local(c.queued, c.queued_type));
    EXPECT_EQ(raw()->local_event_exists(c.asked, c.created, c.deleted, c.case_sensitive), c.found);
}

// The last row has no folder in its path and finds nothing, not even itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, RawQueueLocalLookup,
    ::testing::Values(
        LocalLookupCase{"SameName", "/base/d/a.txt", 0, "/base/d/a.txt", true, false, true, true},
        LocalLookupCase{"NameCaseInsensitive", "/base/d/a.txt", 0, "/base/d/A.TXT", true, false, false, true},
        LocalLookupCase{"NameCaseSensitive", "/base/d/a.txt", 0, "/base/d/A.TXT", true, false, true, false},
        LocalLookupCase{"FolderCaseNeverMatches", "/base/d/a.txt", 0, "/base/D/a.txt", true, false, false,
                        false},
        LocalLookupCase{"ModificationCountsAsCreation", "/base/d/a.txt", 1, "/base/d/a.txt", true, false,
                        true, true},
        LocalLookupCase{"DeletionNotAskedFor", "/base/d/a.txt", 2, "/base/d/a.txt", true, false, true, false},
        LocalLookupCase{"DeletionAskedFor", "/base/d/a.txt", 2, "/base/d/a.txt", false, true, true, true},
        LocalLookupCase{"NoParent", "a.txt", 0, "a.txt", true, false, true, false}),
    [](const ::testing::TestParamInfo<LocalLookupCase>& info) { return std::string(info.param.name); });

} // namespace

} // namespace RUVED_UNITY_ID
