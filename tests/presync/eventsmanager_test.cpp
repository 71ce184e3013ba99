/*
 * Drives the typed event queue through its whole cycle: an event is added, handed out by
 * get_event, and then marked as done or as failed. Adding may drop a duplicate or merge into a
 * waiting event; handing out depends on order, quiet time, wait deadlines and locked paths;
 * marking as done reports the event numbers, marking as failed puts the event back. Time is moved
 * by hand through the fixture's clock, so no test sleeps. An event that was handed out stays
 * running until it is marked, which is why the tests mark what they take.
 */
#include "presync_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

using boost::posix_time::milliseconds;
using boost::posix_time::seconds;
using presynctest::PresyncTest;

// Events are handed out in the name of the thread that runs the tests, so an interruption of a
// handler reaches the test itself.
const boost::thread::id handler_id = boost::this_thread::get_id();

evright* rights(int task, std::vector<std::uint64_t> numbers)
{
    auto* e = new evright(task);
    for (auto n : numbers)
        e->changes.push_back(right_change{n, static_cast<std::int64_t>(n) * 10});
    return e;
}

evpartialsync* partial(int task, std::vector<std::int64_t> folders, std::vector<std::uint64_t> numbers)
{
    auto* e = new evpartialsync(task);
    e->folder_ids.assign(folders.begin(), folders.end());
    e->event_numbers.assign(numbers.begin(), numbers.end());
    return e;
}

class TypedQueue : public PresyncTest
{
protected:
    // Hands out everything that may run now and gives it back as done.
    std::vector<eventbase*> drain_order()
    {
        // Stops at the first null, which may also mean that the events left are held back for now.
        // The events returned are still running; the caller marks them.
        std::vector<eventbase*> order;
        while (eventbase* e = typed()->get_event(handler_id))
            order.push_back(e);
        return order;
    }
};

// ---- De-duplication ----

struct DuplicateCase
{
    const char* name;
    std::function<eventbase*()> first;
    std::function<eventbase*()> second;
    std::uint64_t queued;
};

std::ostream& operator<<(std::ostream& out, const DuplicateCase& c)
{
    return out << c.name;
}

class TypedQueueDuplicates : public TypedQueue, public ::testing::WithParamInterface<DuplicateCase>
{
};

TEST_P(TypedQueueDuplicates, SecondEventAgainstAQueuedOne)
{
    typed()->add_event(GetParam().first());
    typed()->add_event(GetParam().second());
    // With these arguments the count covers waiting events and leaves out running ones, as the
    // test after the cases shows.
    EXPECT_EQ(typed()->get_events_number(true, false), GetParam().queued);
}

// The event numbers, 1 and 2, differ in the upload and download pairs and do not count; folder,
// path and task do for uploads. Paths are compared by case, so /b/a and /b/A are two files. Merged
// rights and partial syncs also leave one event, but theirs keeps the content of both, as the
// merge tests check.
INSTANTIATE_TEST_SUITE_P(
    Rules, TypedQueueDuplicates,
    ::testing::Values(DuplicateCase{"SameUpload", [] { return new evuploadfile(1, 20, "/b/a", 5); },
                                    [] { return new evuploadfile(2, 20, "/b/a", 5); }, 1},
                      DuplicateCase{"UploadOtherFolder", [] { return new evuploadfile(1, 20, "/b/a", 5); },
                                    [] { return new evuploadfile(2, 21, "/b/a", 5); }, 2},
                      DuplicateCase{"UploadOtherPath", [] { return new evuploadfile(1, 20, "/b/a", 5); },
                                    [] { return new evuploadfile(2, 20, "/b/A", 5); }, 2},
                      DuplicateCase{"UploadOtherTask", [] { return new evuploadfile(1, 20, "/b/a", 5); },
                                    [] { return new evuploadfile(2, 20, "/b/a", 6); }, 2},
                      DuplicateCase{"SameDownload", [] { return new evdownloadfile(1, "/b", 30, 20, 5); },
                                    [] { return new evdownloadfile(2, "/b", 30, 20, 5); }, 1},
                      DuplicateCase{"DownloadOtherFile",
                                    [] { return new evdownloadfile(1, "/b", 30, 20, 5); },
                                    [] { return new evdownloadfile(2, "/b", 31, 20, 5); }, 2},
                      DuplicateCase{"BugReportsStaySeparate", [] { return new evuploadbugreport(1, "", ""); },
                                    [] { return new evuploadbugreport(1, "", ""); }, 2},
                      DuplicateCase{"RightsOfOneTaskMerge", [] { return rights(3, {1}); },
                                    [] { return rights(3, {2}); }, 1},
                      DuplicateCase{"RightsOfTwoTasksStaySeparate", [] { return rights(3, {1}); },
                                    [] { return rights(4, {2}); }, 2},
                      DuplicateCase{"PartialSyncsOfOneTaskMerge", [] { return partial(3, {1}, {}); },
                                    [] { return partial(3, {2}, {}); }, 1},
                      DuplicateCase{"CleanRightsStaySeparate", [] { return new ev_clean_rights(0); },
                                    [] { return new ev_clean_rights(0); }, 2}),
    [](const ::testing::TestParamInfo<DuplicateCase>& info) { return std::string(info.param.name); });

TEST_F(TypedQueue, SameUploadWhileTheFirstRunsIsQueued)
{
    typed()->add_event(new evuploadfile(1, 20, "/b/a", 5));
    eventbase* running = typed()->get_event(handler_id);
    ASSERT_NE(running, nullptr);
    // A running event no longer takes in duplicates: the second is queued, or a change made after
    // the first began its work would be lost.
    typed()->add_event(new evuploadfile(2, 20, "/b/a", 5));
    EXPECT_EQ(typed()->get_events_number(true, false), 1u);
    typed()->mark_as_done(running, false);
}

// ---- Merging and the quiet time ----

TEST_F(TypedQueue, RightsBurstRunsOnceFifteenSecondsAfterTheLastMerge)
{
    typed()->add_event(rights(3, {11, 12}));
    clock.advance(seconds(10));
    typed()->add_event(rights(3, {13}));
    typed()->add_event(rights(4, {14}));
    // The merge at 10 s restarts the quiet time of task 3, so it is due at 10 + 15 = 25 s. Now the
    // clock goes to 24.999 s, and the last millisecond completes it. Counted from the first event
    // it would have come out at 15 s.
    clock.advance(milliseconds(14999));
    EXPECT_EQ(typed()->get_event(handler_id), nullptr);
    clock.advance(milliseconds(1));
    auto* merged = dynamic_cast<evright*>(typed()->get_event(handler_id));
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->sync_dir_id, 3);
    std::vector<std::uint64_t> numbers;
    for (const auto& change : merged->changes)
        numbers.push_back(change.event_number);
    EXPECT_EQ(numbers, (std::vector<std::uint64_t>{11, 12, 13}));

    // Marking the one merged event must report the numbers of the events it took in as well. Task
    // 4 has its own event, which still waits, so 14 is not among them.
    typed()->mark_as_done(merged, false);
    const auto handled = reported();
    for (auto n : {11, 12, 13})
        EXPECT_TRUE(reported_handled(handled, 3, n)) << n;
    EXPECT_FALSE(reported_handled(handled, 4, 14)) << "still queued";
}

TEST_F(TypedQueue, PartialSyncsMergeFolderIdsAndNumbersKeepingRepeats)
{
    typed()->add_event(partial(3, {100}, {7}));
    typed()->add_event(partial(3, {200, 100}, {7, 8}));
    clock.advance(seconds(15));
    auto* merged = dynamic_cast<evpartialsync*>(typed()->get_event(handler_id));
    ASSERT_NE(merged, nullptr);
    // Folder 100 and number 7 came twice and stay twice, in order of arrival.
    EXPECT_EQ(std::vector<std::int64_t>(merged->folder_ids.begin(), merged->folder_ids.end()),
              (std::vector<std::int64_t>{100, 200, 100}));
    EXPECT_EQ(std::vector<std::uint64_t>(merged->event_numbers.begin(), merged->event_numbers.end()),
              (std::vector<std::uint64_t>{7, 7, 8}));
    typed()->mark_as_done(merged, false);
}

// ---- Order and busy paths ----

TEST_F(TypedQueue, EmptyQueueHandsOutNothing)
{
    EXPECT_EQ(typed()->get_event(handler_id), nullptr);
    EXPECT_EQ(typed()->get_events_number(false, false), 0u);
}

TEST_F(TypedQueue, UploadOfBusyPathIsOvertakenDownloadIsNot)
{
    // The lock stands for a transfer that is working in the folder. The upload below it is passed
    // over and stays in the queue, while the download into the same folder is handed out, so the
    // order is download, then the upload of free.txt.
    ASSERT_TRUE(internal_locks::get_instance()->lock("/b/busy", internal_locks::download));
    typed()->add_event(new evuploadfile(1, 20, "/b/busy/a.txt", 5));
    typed()->add_event(new evdownloadfile(2, "/b/busy", 30, 20, 5));
    typed()->add_event(new evuploadfile(3, 20, "/b/free.txt", 5));
    auto order = drain_order();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0]->get_type(), typedeventtype::download_file);
    EXPECT_EQ(static_cast<evuploadfile*>(order[1])->local_path, "/b/free.txt");
    EXPECT_EQ(typed()->get_events_number(true, false), 1u);
    for (auto* e : order)
        typed()->mark_as_done(e, false);

    // Unlocking is enough: the upload is handed out at the next request, with no new event and no
    // step of the clock.
    internal_locks::get_instance()->unlock("/b/busy");
    eventbase* held = typed()->get_event(handler_id);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(static_cast<evuploadfile*>(held)->local_path, "/b/busy/a.txt");
    typed()->mark_as_done(held, false);
}

TEST_F(TypedQueue, FailedEventGoesBehindLaterOnes)
{
    typed()->add_event(new evdownloadfile(1, "/b", 30, 20, 5));
    typed()->add_event(new evdownloadfile(2, "/b", 31, 20, 5));
    eventbase* first = typed()->get_event(handler_id);
    // Added while event 1 runs, so that the failure has something newer to go behind: the queue 2,
    // 3 becomes 2, 3, 1.
    typed()->add_event(new evdownloadfile(3, "/b", 32, 20, 5));
    typed()->mark_as_failed(first);
    std::vector<std::uint64_t> numbers;
    for (auto* e : drain_order()) {
        numbers.push_back(static_cast<evdownloadfile*>(e)->event_number);
        typed()->mark_as_done(e, false);
    }
    EXPECT_EQ(numbers, (std::vector<std::uint64_t>{2, 3, 1}));
}

TEST_F(TypedQueue, WaitDeadlineHoldsAnEvent)
{
    auto* e = new evuploadbugreport(1, "", "");
    e->set_wait_time(20);
    typed()->add_event(e);
    EXPECT_EQ(typed()->get_event(handler_id), nullptr);
    clock.advance(seconds(21));
    eventbase* handed = typed()->get_event(handler_id);
    EXPECT_EQ(handed, e);
    typed()->mark_as_done(handed, false);
}

// ---- Event numbers reported when the event holding them finishes ----

struct NumberCase
{
    const char* name;
    std::function<eventbase*()> make;
    // Passed to mark_as_done: an event given up for good still reports its number.
    bool failed;
    std::vector<std::uint64_t> reported;
};

std::ostream& operator<<(std::ostream& out, const NumberCase& c)
{
    return out << c.name;
}

class TypedQueueNumbers : public TypedQueue, public ::testing::WithParamInterface<NumberCase>
{
};

TEST_P(TypedQueueNumbers, ReportedOnlyWhenFinished)
{
    const auto& c = GetParam();
    typed()->add_event(c.make());
    // Long enough for the quiet time of rights and partial syncs; uploads and downloads of files
    // do not need it.
    clock.advance(seconds(15));
    eventbase* e = typed()->get_event(handler_id);
    ASSERT_NE(e, nullptr);
    const int task = e->get_task_id();
    typed()->mark_as_failed(e);
    EXPECT_TRUE(reported().empty()) << "a failed event reports nothing";
    // No step of the clock in between: a failed event can be handed out again at once, even one
    // that had a quiet time.
    e = typed()->get_event(handler_id);
    ASSERT_NE(e, nullptr);
    typed()->mark_as_done(e, c.failed);
    const auto numbers = reported();
    // Adding up over the tasks also catches a number reported under the wrong task or one too
    // many.
    std::size_t count = 0;
    for (const auto& t : numbers)
        count += t.second.size();
    EXPECT_EQ(count, c.reported.size());
    for (auto n : c.reported)
        EXPECT_TRUE(reported_handled(numbers, task, n)) << n;
    EXPECT_EQ(typed()->get_events_number(true, true), 0u);
}

// UploadWithoutNumber has event number 0, which means none and is not reported.
INSTANTIATE_TEST_SUITE_P(
    Types, TypedQueueNumbers,
    ::testing::Values(
        NumberCase{"UploadDone", [] { return new evuploadfile(7, 20, "/b/a", 5); }, false, {7}},
        NumberCase{"UploadAbandoned", [] { return new evuploadfile(7, 20, "/b/a", 5); }, true, {7}},
        NumberCase{"UploadWithoutNumber", [] { return new evuploadfile(0, 20, "/b/a", 5); }, false, {}},
        NumberCase{"Download", [] { return new evdownloadfile(8, "/b", 30, 20, 5); }, false, {8}},
        NumberCase{"FolderDownload", [] { return new evdownloadfolder(9, 5, 20, 21, false); }, false, {9}},
        NumberCase{"RightsEveryChange",
                   [] {
                       return rights(5, {10, 11});
                   },
                   false,
                   {10, 11}},
        NumberCase{"PartialSyncEveryNumber",
                   [] {
                       return partial(5, {1, 2}, {12, 13});
                   },
                   false,
                   {12, 13}},
        NumberCase{"BugReportNone", [] { return new evuploadbugreport(1, "", ""); }, false, {}},
        NumberCase{"CleanRightsNone",
                   [] {
                       auto* e = new ev_clean_rights(0);
                       // The task is set so that the empty report is due to the event type, not to
                       // a missing task.
                       e->sync_dir_id = 5;
                       return e;
                   },
                   false,
                   {}}),
    [](const ::testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

// ---- Look-ups, interruptions, transfers ----

TEST_F(TypedQueue, DownloadLookupSeesQueuedAndRunning)
{
    typed()->add_event(new evdownloadfile(1, "/b", 30, 20, 5));
    EXPECT_TRUE(typed()->download_event_exists(30));
    eventbase* e = typed()->get_event(handler_id);
    EXPECT_TRUE(typed()->download_event_exists(30));
    EXPECT_FALSE(typed()->download_event_exists(31));
    typed()->mark_as_done(e, false);
    EXPECT_FALSE(typed()->download_event_exists(30));
}

TEST_F(TypedQueue, InterruptingAnUploadStopsItsHandlerThread)
{
    typed()->add_event(new evuploadfile(1, 20, "/b/caf\xC3\xA9.txt", 5));
    EXPECT_FALSE(typed()->interrupt_upload_task("/b/caf\xC3\xA9.txt")) << "nothing runs yet";
    eventbase* e = typed()->get_event(handler_id);
    // The same name in another Unicode form: an e followed by a combining accent (CC 81) instead
    // of the single letter C3 A9. The bytes differ, so the paths must be compared after being
    // brought to one form.
    EXPECT_TRUE(typed()->interrupt_upload_task("/b/cafe\xCC\x81.txt"));
    // The interruption was set for handler_id, which is this thread, so the check throws here.
    EXPECT_THROW(threadinterruptions::get_instance()->should_i_stop(), std::exception);
    EXPECT_FALSE(typed()->interrupt_download_task(30));
    typed()->mark_as_done(e, false);
}

TEST_F(TypedQueue, PrioritizingAnUnknownTransferChangesNothing)
{
    typed()->add_event(new evdownloadfile(1, "/b", 30, 20, 5));
    typed()->add_event(new evdownloadfile(2, "/b", 31, 20, 5));
    // No transfer was registered under 99, so the answer is false and event 1 stays first.
    EXPECT_FALSE(typed()->prioritize_transfer(99));
    auto order = drain_order();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(static_cast<evdownloadfile*>(order[0])->event_number, 1u);
    for (auto* e : order)
        typed()->mark_as_done(e, false);
}

TEST_F(TypedQueue, PrioritizingAQueuedTransferMovesItFirst)
{
    typed()->add_event(new evdownloadfile(1, "/b", 30, 20, 5));
    auto* second = new evdownloadfile(2, "/b", 31, 20, 5);
    typed()->add_event(second);
    // Ties the transfer id 77 to the event; prioritize_transfer finds the event through it.
    typed()->register_transfer(77, second, "");
    EXPECT_TRUE(typed()->prioritize_transfer(77));
    auto order = drain_order();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], second);
    EXPECT_FALSE(typed()->prioritize_transfer(77)) << "running events cannot move";
    for (auto* e : order)
        typed()->mark_as_done(e, false);
    EXPECT_FALSE(typed()->prioritize_transfer(77)) << "the entry goes with the event";
}

} // namespace

} // namespace RUVED_UNITY_ID
