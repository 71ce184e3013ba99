/*
 * Drives the process-wide ConnectionSpeedManager through the life of transfers: queued or started,
 * reported on, paused, ended and deleted. Cases change it through ids and read the outcome back
 * from copies of its table, from the changed paths it hands to a follower, or from its running
 * totals. The manager and its totals outlive a case, so cases that look at the whole table empty
 * it first and those about totals compare with a starting value. Speed limiting and remaining time
 * are also checked directly on check_speed_limit and TransferInfo, with made-up start times
 * instead of long waits.
 */
#include "MiscClasses/tolvaneexception.h"
#include "http/connectionspeedmanager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <thread>
#include <vector>

namespace RUVED_UNITY_ID {

using namespace std::chrono;
using boost::posix_time::microsec_clock;
namespace pt = boost::posix_time;

namespace {

ConnectionSpeedManager* manager()
{
    // Asked for on every call and not kept, since one case disposes of the manager and goes on
    // with its successor.
    return ConnectionSpeedManager::get_instance();
}

const TransferInfo* entry(unsigned int id)
{
    // Returned pointers lead into this copy: they show the table as it was at the call, and the
    // next call to entry replaces what they point to. A test that wants a later state has to call
    // entry again.
    static ConnectionSpeedManager::transfer_table copy;
    copy = manager()->get_tranfers();
    for (const auto& item : copy)
        for (const TransferInfo& info : item.second)
            if (info.id == id)
                return &info;
    return nullptr;
}

// The manager is one per process: cases that look at the whole table start
// from an empty one, whatever the cases before them left.
void emptyTable()
{
    std::list<unsigned int> ids;
    for (const auto& item : manager()->get_tranfers())
        for (const TransferInfo& info : item.second)
            ids.push_back(info.id);
    manager()->delete_transfers(ids);
    ASSERT_TRUE(manager()->get_tranfers().empty());
}

} // namespace

TEST(ConnectionSpeedManager, PendingTransferKeepsItsIdWhenItStarts)
{
    const unsigned int pending =
        manager()->create_pending_transfer(1, "/sync/a.txt", TransferDirection::UPLOAD);
    // The start names no id: the waiting entry is found by path and direction, and its id is
    // returned instead of a new one.
    EXPECT_EQ(manager()->create_transfer_in_progress(1, "/sync/a.txt", 100, TransferDirection::UPLOAD),
              pending);
    ASSERT_TRUE(entry(pending));
    EXPECT_EQ(entry(pending)->state, TransferInfo::IN_PROGRESS);
    EXPECT_EQ(entry(pending)->size, 100u);
    // The path has no waiting download, so this one gets a new id and a second entry under the
    // same key. Ids are consecutive and the start above used none up, which gives pending + 1 here
    // and pending + 2 for b.txt.
    const unsigned int other =
        manager()->create_transfer_in_progress(1, "/sync/a.txt", 10, TransferDirection::DOWNLOAD);
    EXPECT_EQ(other, pending + 1);
    EXPECT_EQ(manager()->create_pending_transfer(1, "/sync/b.txt", TransferDirection::UPLOAD), pending + 2);
    EXPECT_EQ(manager()->get_tranfers().at("/sync/a.txt").size(), 2u);
}

TEST(ConnectionSpeedManager, TheFollowerReadsOnlyThePathsThatChangedAndThoseItAsksFor)
{
    emptyTable();
    // Drains whatever emptyTable has just changed; deleted paths are reported too, as the end of
    // this case shows, and would add to the count of three below.
    manager()->take_changed_transfers(true, {});
    const unsigned int a = manager()->create_pending_transfer(1, "/sync/f/a", TransferDirection::DOWNLOAD);
    const unsigned int b = manager()->create_pending_transfer(1, "/sync/f/b", TransferDirection::DOWNLOAD);
    manager()->create_pending_transfer(1, "/sync/f/c", TransferDirection::DOWNLOAD);
    EXPECT_EQ(manager()->take_changed_transfers(false, {}).size(), 3u);
    EXPECT_TRUE(manager()->take_changed_transfers(false, {}).empty()) << "nothing changed since";

    manager()->create_transfer_in_progress(1, "/sync/f/a", 10, TransferDirection::DOWNLOAD);
    // Two paths come back for different reasons: a because it started, c because it is asked for
    // although unchanged. The queued b is neither and stays out.
    auto taken = manager()->take_changed_transfers(false, {"/sync/f/c"});
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken.at("/sync/f/a").front().state, TransferInfo::IN_PROGRESS);
    EXPECT_EQ(taken.at("/sync/f/c").front().state, TransferInfo::PENDING);

    manager()->mark_transfer_as_done(a);
    manager()->mark_transfer_as_failed(b);
    taken = manager()->take_changed_transfers(false, {});
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken.at("/sync/f/a").front().state, TransferInfo::DONE);
    EXPECT_EQ(taken.at("/sync/f/b").front().state, TransferInfo::FAILED);

    std::list<unsigned int> gone{a};
    manager()->delete_transfers(gone);
    // The deleted path is still handed over once, with an empty list. The table itself keeps b and
    // c, hence two in the full read.
    taken = manager()->take_changed_transfers(false, {});
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_TRUE(taken.at("/sync/f/a").empty()) << "a path the table no longer holds";
    EXPECT_EQ(manager()->take_changed_transfers(true, {}).size(), 2u) << "the whole table";
}

TEST(ConnectionSpeedManager, PausesAreChangesForTheFollower)
{
    emptyTable();
    const unsigned int id =
        manager()->create_transfer_in_progress(1, "/sync/p", 10, TransferDirection::UPLOAD);
    manager()->take_changed_transfers(true, {});
    manager()->pause_transfer(id);
    EXPECT_EQ(manager()->take_changed_transfers(false, {}).at("/sync/p").front().state, TransferInfo::PAUSED);
    manager()->unpause_transfer(id);
    EXPECT_EQ(manager()->take_changed_transfers(false, {}).at("/sync/p").front().state,
              TransferInfo::IN_PROGRESS);
    // This pause names no id, yet the running transfer's path is reported, and again on resuming.
    // The last read is empty because nothing is reported twice.
    manager()->pause_transfers();
    EXPECT_EQ(manager()->take_changed_transfers(false, {}).size(), 1u);
    manager()->unpause_transfers();
    EXPECT_EQ(manager()->take_changed_transfers(false, {}).size(), 1u);
    EXPECT_TRUE(manager()->take_changed_transfers(false, {}).empty());
    std::list<unsigned int> gone{id};
    manager()->delete_transfers(gone);
}

TEST(ConnectionSpeedManager, PathsDifferingOnlyInNormalisationShareAKey)
{
    emptyTable();
    // The accented letter is one code point in the first path and a plain letter plus a combining
    // mark in the second. Both land under one key, while the later entry still keeps the bytes it
    // was given.
    manager()->create_pending_transfer(1, "/sync/caf\xc3\xa9", TransferDirection::UPLOAD);
    manager()->create_pending_transfer(1, "/sync/cafe\xcc\x81", TransferDirection::DOWNLOAD);
    const auto table = manager()->get_tranfers();
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table.begin()->second.size(), 2u);
    EXPECT_EQ(table.begin()->second.back().path, "/sync/cafe\xcc\x81") << "the path is kept as given";
}

TEST(ConnectionSpeedManager, ReportsAndLimits)
{
    const unsigned int id =
        manager()->create_transfer_in_progress(1, "/f", 10000, TransferDirection::DOWNLOAD);
    // Before a limit is set the report returns 500, as check_speed_limit does for a limit of 0. An
    // unknown id and a throttled report both return 0, so a caller cannot tell these two apart by
    // the value.
    EXPECT_EQ(manager()->update_transfer_in_progress(id, 100, true), 500u);
    EXPECT_EQ(entry(id)->done, 100u);
    EXPECT_EQ(manager()->update_transfer_in_progress(999, 100, true), 0u) << "unknown id";
    manager()->set_download_limit(1000);
    EXPECT_EQ(manager()->update_transfer_in_progress(id, 500, true), 0u);
    manager()->mark_transfer_as_done(id);
    EXPECT_EQ(manager()->update_transfer_in_progress(id, 1, true), 500u)
        << "a finished transfer is not throttled";
}

TEST(ConnectionSpeedManager, ThrottleSleepsUntilTheWindowRateFitsTheLimit)
{
    // 4,000 bytes at 1,000 a second in a window begun 2.5 s ago: the sleep
    // lasts until the window's fourth second, past its three.
    std::uint64_t window_bytes = 0;
    auto window_start = microsec_clock::local_time() - pt::milliseconds(2500);
    const auto before = steady_clock::now();
    EXPECT_EQ(ConnectionSpeedManager::check_speed_limit(window_bytes, 4000, 1000, window_start), 0u);
    const double waited = duration<double>(steady_clock::now() - before).count();
    // 4,000 / 1,000 = 4 s, less the 2.5 s already gone, leaves 1.5 s to sleep. The bounds allow
    // 0.3 s less and 0.6 s more for clock and scheduling. A sleep cut off at the window's third
    // second would last only 0.5 s and fail the lower bound.
    EXPECT_GT(waited, 1.2);
    EXPECT_LT(waited, 2.1);

    // After three seconds the window restarts at the next report over the limit.
    window_bytes = 0;
    window_start = microsec_clock::local_time() - pt::milliseconds(3500);
    const auto again = steady_clock::now();
    // 5,000 bytes in 3.5 s are over the limit and would call for another 1.5 s of sleep. Because
    // the window is older than three seconds, it starts over instead: the call returns quickly,
    // the count is 0 and the start is moved to about now.
    ConnectionSpeedManager::check_speed_limit(window_bytes, 5000, 1000, window_start);
    EXPECT_LT(duration<double>(steady_clock::now() - again).count(), 0.5);
    EXPECT_EQ(window_bytes, 0u);
    EXPECT_LT((microsec_clock::local_time() - window_start).total_milliseconds(), 500);
    std::uint64_t unlimited = 0;
    EXPECT_EQ(ConnectionSpeedManager::check_speed_limit(unlimited, 10, 0, window_start), 500u);
}

TEST(ConnectionSpeedManager, SpeedRingAndRemainingTime)
{
    TransferInfo info(1, 1, "/f", TransferDirection::UPLOAD);
    const auto start = microsec_clock::local_time();
    info.make_transfer_in_progress(start, 100);
    EXPECT_EQ(info.get_speed(), 0);
    info.add_speed(10);
    info.add_speed(20);
    EXPECT_DOUBLE_EQ(info.get_speed(), 15);
    for (double v : {30.0, 40.0, 50.0})
        info.add_speed(v);
    // Five samples fill the ring: 150 / 5 = 30. The sixth overwrites the 10, so the sum becomes
    // 110 + 20 + 30 + 40 + 50 = 250 and the mean 50.
    EXPECT_FALSE(info.filling);
    EXPECT_DOUBLE_EQ(info.get_speed(), 30);
    info.add_speed(110); // replaces the first sample
    EXPECT_DOUBLE_EQ(info.get_speed(), 50);
    EXPECT_EQ(info.get_eta(), 0) << "nothing done yet";
    info.done = 25;
    // The remaining time comes from the average since the start, not from the ring. 25 bytes in 10
    // s leave 75 bytes at 2.5 a second, 30 s; the ring's mean of 50 would have given 1.5 s.
    info.last_progress = start + pt::milliseconds(10000);
    EXPECT_DOUBLE_EQ(info.get_eta(), 30);
    info.done = 120;
    EXPECT_EQ(info.get_eta(), 0) << "more than announced";
}

TEST(ConnectionSpeedManager, GlobalPauseBlocksWaitingReportsAndRefusesOthers)
{
    int toggles_on = 0, toggles_off = 0;
    // Disconnected with the context when the test ends: the counters go.
    QObject context;
    QObject::connect(manager(), &ConnectionSpeedManager::pauseToggled, &context,
                     [&](bool on) { (on ? toggles_on : toggles_off)++; });
    const unsigned int id = manager()->create_transfer_in_progress(1, "/p", 1000, TransferDirection::UPLOAD);
    manager()->pause_transfers();
    manager()->pause_transfers();
    EXPECT_EQ(toggles_on, 1);
    EXPECT_TRUE(manager()->is_transfer_paused(id));

    // The last argument decides what a report does during a pause: false records the bytes and
    // throws type 14 at once, true holds the caller until transfers resume.
    try {
        manager()->update_transfer_in_progress(id, 7, false);
        FAIL() << "no exception";
    } catch (const tolvaneexception& e) {
        EXPECT_EQ(e.get_type(), 14);
    }
    EXPECT_EQ(entry(id)->done, 7u) << "recorded before the exception";

    std::atomic<bool> returned{false};
    std::thread reporter([&] {
        // This report adds its bytes only once it is let go: done stays at 7 during the pause and
        // becomes 7 + 10 = 17 afterwards, whereas the throwing report had recorded its 7 first.
        manager()->update_transfer_in_progress(id, 10, true);
        returned = true;
    });
    // Leaves the thread time to reach the wait; without it, the checks below could pass before the
    // report had even begun.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_FALSE(returned.load());
    EXPECT_EQ(entry(id)->done, 7u);
    // Has to come before the join, since the thread does not end while the pause lasts.
    manager()->unpause_transfers();
    reporter.join();
    EXPECT_EQ(entry(id)->done, 17u);
    EXPECT_EQ(toggles_off, 1);
}

TEST(ConnectionSpeedManager, SingleTransferPause)
{
    int toggles_off = 0;
    QObject context;
    QObject::connect(manager(), &ConnectionSpeedManager::pauseToggled, &context,
                     [&](bool on) { toggles_off += on ? 0 : 1; });
    const unsigned int id = manager()->create_transfer_in_progress(1, "/q", 1000, TransferDirection::UPLOAD);
    manager()->pause_transfer(id);
    EXPECT_FALSE(manager()->are_transfers_paused());
    EXPECT_TRUE(manager()->is_transfer_paused(id));
    // Now the transfer is held twice, by its own pause and by the one for all. Resuming just this
    // transfer ends the general pause as well, which emits the signal once.
    manager()->pause_transfers();
    manager()->unpause_transfer(id);
    EXPECT_FALSE(manager()->are_transfers_paused());
    EXPECT_EQ(toggles_off, 1);
    EXPECT_FALSE(manager()->is_transfer_paused(12345));
}

TEST(ConnectionSpeedManager, APauseLastsAsLongAsItsManager)
{
    manager()->pause_transfers();
    EXPECT_TRUE(manager()->are_transfers_paused());
    manager()->unpause_transfers();
    EXPECT_FALSE(manager()->are_transfers_paused());
    manager()->pause_transfers();
    ConnectionSpeedManager::dispose();
    // The next manager starts with transfers running.
    EXPECT_FALSE(manager()->are_transfers_paused());
}

TEST(ConnectionSpeedManager, EndingAndDeletingTransfers)
{
    emptyTable();
    const unsigned int a = manager()->create_transfer_in_progress(1, "/d/a", 10, TransferDirection::UPLOAD);
    const unsigned int b = manager()->create_transfer_in_progress(1, "/d/b", 10, TransferDirection::UPLOAD);
    // The total is a text: empty while a running transfer has no progress to compute from, "-"
    // once both have all their bytes.
    EXPECT_EQ(manager()->get_total_eta(), "") << "a transfer with nothing done";
    manager()->update_transfer_in_progress(a, 10, true);
    manager()->update_transfer_in_progress(b, 10, true);
    EXPECT_EQ(manager()->get_total_eta(), "-");
    // The state follows the call and not the byte counts: a has all 10 of its bytes and still ends
    // as FAILED.
    manager()->mark_transfer_as_failed(a);
    manager()->mark_transfer_as_done(b);
    manager()->mark_transfer_as_done(777);
    EXPECT_EQ(entry(a)->state, TransferInfo::FAILED);
    EXPECT_EQ(entry(b)->state, TransferInfo::DONE);
    std::list<unsigned int> ids{a, b};
    manager()->delete_transfers(ids);
    EXPECT_EQ(manager()->get_tranfers().count("/d/a"), 0u);
    EXPECT_TRUE(manager()->get_tranfers().empty());
}

TEST(ConnectionSpeedManager, TotalsKeepDoneTransfersOnceTheyAreDeletedFromTheTable)
{
    emptyTable();
    // Done transfers deleted by earlier cases are still in the totals, so only differences from
    // this point mean anything.
    const ConnectionSpeedManager::totals before = manager()->get_totals();
    const unsigned int done =
        manager()->create_transfer_in_progress(1, "/t/done", 100, TransferDirection::DOWNLOAD);
    const unsigned int failed =
        manager()->create_transfer_in_progress(1, "/t/failed", 50, TransferDirection::DOWNLOAD);
    const unsigned int running =
        manager()->create_transfer_in_progress(1, "/t/running", 30, TransferDirection::UPLOAD);
    // The other two never report a byte. The done one still counts with its full 100 when marked,
    // the failed one not at all, so files come to 2, bytes to 100 + 30 = 130 and bytes done to 100
    // + 10 = 110.
    manager()->update_transfer_in_progress(running, 10, true);
    manager()->mark_transfer_as_done(done);
    manager()->mark_transfer_as_failed(failed);
    // What the GUI updater does with ended transfers.
    std::list<unsigned int> ended{done, failed};
    manager()->delete_transfers(ended);

    const ConnectionSpeedManager::totals after = manager()->get_totals();
    EXPECT_EQ(after.files - before.files, 2u) << "the deleted done one and the running one";
    EXPECT_EQ(after.files_done - before.files_done, 1u);
    EXPECT_EQ(after.bytes - before.bytes, 130u);
    EXPECT_EQ(after.bytes_done - before.bytes_done, 110u);
    std::list<unsigned int> rest{running};
    manager()->delete_transfers(rest);
    EXPECT_EQ(manager()->get_totals().files - before.files, 1u)
        << "a transfer deleted unfinished no longer counts";
}

namespace {

// The totals as a walk over the table finds them, with the done transfers
// deleted since the start counted in `deleted`.
ConnectionSpeedManager::totals walked(const ConnectionSpeedManager::totals& deleted)
{
    ConnectionSpeedManager::totals sum = deleted;
    for (const auto& item : manager()->get_tranfers())
        for (const TransferInfo& info : item.second) {
            // A failed transfer is in none of the four sums, neither its size nor the bytes it had
            // reported.
            if (info.state == TransferInfo::FAILED)
                continue;
            ++sum.files;
            sum.bytes += info.size;
            // A done transfer counts in full whatever it reported, an unfinished one only up to
            // its announced size: 120 reported of 100 count as 100, so its share of bytes_done
            // cannot exceed its share of bytes.
            if (info.state == TransferInfo::DONE) {
                ++sum.files_done;
                sum.bytes_done += info.size;
            } else {
                sum.bytes_done += std::min(info.done, info.size);
            }
        }
    return sum;
}

struct totals_step
{
    const char* name;
    // Gets the ids created so far, keyed by a letter, so a step can act on transfers made by
    // earlier ones.
    std::function<void(std::map<char, unsigned int>&)> run;
};

} // namespace

TEST(ConnectionSpeedManager, RunningTotalsEqualAWalkOverTheTableAfterEachChange)
{
    emptyTable();
    // The totals of an empty table are the share of done transfers already deleted, which a walk
    // cannot find; they are its starting point.
    ConnectionSpeedManager::totals deleted = manager()->get_totals();
    ASSERT_EQ(deleted.files, deleted.files_done) << "an empty table holds only deleted done transfers";
    const auto remove = [&deleted](unsigned int id) {
        // Has to look before deleting, as the state and size are gone afterwards. Only a done
        // transfer is carried over into deleted; a failed, unfinished or already deleted one adds
        // nothing.
        if (const TransferInfo* info = entry(id); info && info->state == TransferInfo::DONE) {
            ++deleted.files;
            ++deleted.files_done;
            deleted.bytes += info->size;
            deleted.bytes_done += info->size;
        }
        std::list<unsigned int> ids{id};
        manager()->delete_transfers(ids);
    };
    const auto progress_unwaited = [](unsigned int id, unsigned long bytes) {
        try {
            manager()->update_transfer_in_progress(id, bytes, false);
        } catch (const tolvaneexception&) {
            // Told to the caller while paused, the bytes recorded all the same.
        }
    };
    // The steps depend on their order, since each runs on the table the previous ones left. a
    // reports 40 + 80 = 120 of 100 and must count as 100; b reports 20, then 5 under each kind of
    // pause, reaching 30 of 50 before it fails.
    const std::vector<totals_step> steps{
        {"a queued",
         [](auto& ids) {
             ids['a'] = manager()->create_pending_transfer(1, "/r/a", TransferDirection::DOWNLOAD);
         }},
        {"a started with its size",
         [](auto&) { manager()->create_transfer_in_progress(1, "/r/a", 100, TransferDirection::DOWNLOAD); }},
        {"a progressed", [](auto& ids) { manager()->update_transfer_in_progress(ids['a'], 40, true); }},
        {"a past its size", [](auto& ids) { manager()->update_transfer_in_progress(ids['a'], 80, true); }},
        {"b started",
         [](auto& ids) {
             ids['b'] = manager()->create_transfer_in_progress(1, "/r/b", 50, TransferDirection::UPLOAD);
         }},
        {"b progressed", [](auto& ids) { manager()->update_transfer_in_progress(ids['b'], 20, true); }},
        {"all paused", [](auto&) { manager()->pause_transfers(); }},
        {"b progressed while paused", [&](auto& ids) { progress_unwaited(ids['b'], 5); }},
        {"all resumed", [](auto&) { manager()->unpause_transfers(); }},
        {"b paused alone", [](auto& ids) { manager()->pause_transfer(ids['b']); }},
        {"b progressed while it is paused", [&](auto& ids) { progress_unwaited(ids['b'], 5); }},
        {"b resumed", [](auto& ids) { manager()->unpause_transfer(ids['b']); }},
        {"b failed", [](auto& ids) { manager()->mark_transfer_as_failed(ids['b']); }},
        {"b marked done after failing", [](auto& ids) { manager()->mark_transfer_as_done(ids['b']); }},
        {"c queued",
         [](auto& ids) {
             ids['c'] = manager()->create_pending_transfer(1, "/r/c", TransferDirection::UPLOAD);
         }},
        {"c failed while queued", [](auto& ids) { manager()->mark_transfer_as_failed(ids['c']); }},
        {"c deleted failed", [&](auto& ids) { remove(ids['c']); }},
        {"a done", [](auto& ids) { manager()->mark_transfer_as_done(ids['a']); }},
        {"a deleted done", [&](auto& ids) { remove(ids['a']); }},
        {"d queued twice on one path",
         [](auto& ids) {
             // Two waiting entries share path and direction, so the starts below, which pass no
             // id, have to take one each.
             ids['d'] = manager()->create_pending_transfer(1, "/r/d", TransferDirection::DOWNLOAD);
             ids['e'] = manager()->create_pending_transfer(1, "/r/d", TransferDirection::DOWNLOAD);
         }},
        {"d started",
         [](auto&) { manager()->create_transfer_in_progress(1, "/r/d", 30, TransferDirection::DOWNLOAD); }},
        {"the second of d started with another size",
         [](auto&) { manager()->create_transfer_in_progress(1, "/r/d", 70, TransferDirection::DOWNLOAD); }},
        {"d progressed", [](auto& ids) { manager()->update_transfer_in_progress(ids['d'], 30, true); }},
        {"d done", [](auto& ids) { manager()->mark_transfer_as_done(ids['d']); }},
        {"a deleted again", [&](auto& ids) { remove(ids['a']); }},
        {"b deleted done", [&](auto& ids) { remove(ids['b']); }},
        {"the second of d deleted unfinished", [&](auto& ids) { remove(ids['e']); }},
        {"d deleted done", [&](auto& ids) { remove(ids['d']); }},
    };
    std::map<char, unsigned int> ids;
    for (const totals_step& step : steps) {
        step.run(ids);
        // Checked after each step and not only at the end, so that a failure names the change that
        // upset the totals.
        const ConnectionSpeedManager::totals expected = walked(deleted);
        const ConnectionSpeedManager::totals running = manager()->get_totals();
        EXPECT_EQ(running.files, expected.files) << step.name;
        EXPECT_EQ(running.files_done, expected.files_done) << step.name;
        EXPECT_EQ(running.bytes, expected.bytes) << step.name;
        EXPECT_EQ(running.bytes_done, expected.bytes_done) << step.name;
    }
    EXPECT_TRUE(manager()->get_tranfers().empty());
}

TEST(ConnectionSpeedManager, TransfersOfOnePathAreReachedByTheirOwnIdUntilDeleted)
{
    const unsigned int up = manager()->create_pending_transfer(2, "/same/x", TransferDirection::UPLOAD);
    const unsigned int down =
        manager()->create_transfer_in_progress(2, "/same/x", 8, TransferDirection::DOWNLOAD);
    const unsigned int elsewhere =
        manager()->create_transfer_in_progress(2, "/same/y", 8, TransferDirection::DOWNLOAD);
    manager()->update_transfer_in_progress(down, 8, true);
    EXPECT_EQ(entry(down)->done, 8u);
    EXPECT_EQ(entry(up)->done, 0u) << "the other transfer of the path is left alone";
    std::list<unsigned int> first{down};
    manager()->delete_transfers(first);
    EXPECT_EQ(entry(down), nullptr);
    EXPECT_EQ(manager()->update_transfer_in_progress(down, 8, true), 0u) << "a deleted id reports nothing";
    manager()->mark_transfer_as_done(up);
    EXPECT_EQ(entry(up)->state, TransferInfo::DONE);
    EXPECT_EQ(entry(elsewhere)->state, TransferInfo::IN_PROGRESS);
    // up is listed twice: the second mention meets an id already deleted in the same call and must
    // do no harm.
    std::list<unsigned int> rest{up, elsewhere, up};
    manager()->delete_transfers(rest);
    EXPECT_EQ(manager()->get_tranfers().count("/same/x"), 0u);
    EXPECT_EQ(manager()->get_tranfers().count("/same/y"), 0u);
}

// A first synchronisation queues thousands of files before any starts: each
// id still names its own entry once the table has grown many times over, the
// running transfer takes over its pending entry, and a path's two entries
// stay apart until each is deleted.
TEST(ConnectionSpeedManager, ThousandsOfQueuedTransfersKeepTheirEntriesThroughTheirLives)
{
    emptyTable();
    constexpr int COUNT = 3000;
    std::vector<unsigned int> ids;
    for (int i = 0; i < COUNT; ++i)
        ids.push_back(manager()->create_pending_transfer(4, "/sync/queued/f" + std::to_string(i) + ".bin",
                                                         TransferDirection::DOWNLOAD));
    // Goes in behind the download already waiting on f7, so it is the back of that list and stays
    // PENDING while the downloads start.
    const unsigned int upload =
        manager()->create_pending_transfer(4, "/sync/queued/f7.bin", TransferDirection::UPLOAD);
    for (int i = 0; i < COUNT; ++i)
        ASSERT_EQ(manager()->create_transfer_in_progress(4, "/sync/queued/f" + std::to_string(i) + ".bin",
                                                         100 + i, TransferDirection::DOWNLOAD),
                  ids[i]);
    // Even ones report 10 + i bytes, less than their size of 100 + i; every third one is then
    // marked done. All four combinations occur: 6 is done with 16 bytes reported, 3 is done with
    // none, 2 and 1 still run, with 12 and 0.
    for (int i = 0; i < COUNT; i += 2)
        manager()->update_transfer_in_progress(ids[i], 10 + i, false);
    for (int i = 0; i < COUNT; i += 3)
        manager()->mark_transfer_as_done(ids[i]);

    const ConnectionSpeedManager::transfer_table table = manager()->get_tranfers();
    ASSERT_EQ(table.size(), static_cast<std::size_t>(COUNT));
    for (int i = 0; i < COUNT; ++i) {
        const std::list<TransferInfo>& list = table.at("/sync/queued/f" + std::to_string(i) + ".bin");
        ASSERT_EQ(list.size(), i == 7 ? 2u : 1u);
        const TransferInfo& info = list.front();
        EXPECT_EQ(info.id, ids[i]);
        EXPECT_EQ(info.size, static_cast<std::uint64_t>(100 + i));
        // Marking a transfer done leaves its reported bytes alone: transfer 6 keeps 16 of its 106.
        EXPECT_EQ(info.done, i % 2 == 0 ? static_cast<std::uint64_t>(10 + i) : 0u) << i;
        EXPECT_EQ(info.state, i % 3 == 0 ? TransferInfo::DONE : TransferInfo::IN_PROGRESS) << i;
    }
    EXPECT_EQ(table.at("/sync/queued/f7.bin").back().id, upload);
    EXPECT_EQ(table.at("/sync/queued/f7.bin").back().state, TransferInfo::PENDING);

    // With the download of f7 gone, the waiting upload is the path's sole entry and must still be
    // found and started under its old id.
    std::list<unsigned int> seventh{ids[7]};
    manager()->delete_transfers(seventh);
    EXPECT_EQ(manager()->update_transfer_in_progress(ids[7], 1, true), 0u);
    EXPECT_EQ(manager()->create_transfer_in_progress(4, "/sync/queued/f7.bin", 9, TransferDirection::UPLOAD),
              upload);
    ASSERT_TRUE(entry(upload));
    EXPECT_EQ(entry(upload)->size, 9u);
    std::list<unsigned int> all(ids.begin(), ids.end());
    all.push_back(upload);
    manager()->delete_transfers(all);
    EXPECT_TRUE(manager()->get_tranfers().empty());
    EXPECT_EQ(manager()->update_transfer_in_progress(upload, 1, true), 0u);
}

TEST(ConnectionSpeedManager, RemainingTimeTable)
{
    // The expected time is elapsed * (size - done) / done: 4 s * 50 / 50 = 4 and 0.5 s * 999 / 1 =
    // 499.5. Three rows expect 0: nothing left, paused, and nothing done, where the formula would
    // divide by zero.
    struct Case
    {
        std::uint64_t done, size;
        long elapsed_ms;
        int state;
        double eta;
    } cases[] = {
        {25, 100, 10000, TransferInfo::IN_PROGRESS, 30},  {50, 100, 4000, TransferInfo::IN_PROGRESS, 4},
        {1, 1000, 500, TransferInfo::IN_PROGRESS, 499.5}, {100, 100, 10000, TransferInfo::IN_PROGRESS, 0},
        {25, 100, 10000, TransferInfo::PAUSED, 0},        {0, 100, 10000, TransferInfo::IN_PROGRESS, 0},
    };
    for (const Case& c : cases) {
        TransferInfo info(1, 1, "/f", TransferDirection::DOWNLOAD);
        const auto start = microsec_clock::local_time();
        info.make_transfer_in_progress(start, c.size);
        info.state = c.state;
        info.done = c.done;
        info.last_progress = start + pt::milliseconds(c.elapsed_ms);
        EXPECT_DOUBLE_EQ(info.get_eta(), c.eta) << c.done << "/" << c.size;
    }
}

} // namespace RUVED_UNITY_ID
