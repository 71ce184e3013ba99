/*
 * Tests the path of event numbers from the threads that report them to the eventnumber table.
 * Reports gather in the eventnumbersmanager singleton; eventnumbershandler takes them out in
 * turns, passes them to a writer and now and then has old rows trimmed. Some tests put lambdas in
 * place of the writer, others go through the databasesynchronisation facade to a real table. A
 * flag of true means handled and false means pending. The singletons are shared by the process, so
 * each test disposes of those it used before it ends.
 */
#include "MiscClasses/internationalizationmanager.h"
#include "resources/resources_init.h"
#include "storage/databasesynchronisation.h"
#include "storage/dblog.h"
#include "storage/eventnumbershandler.h"
#include "storage/eventnumbersmanager.h"
#include "tests/support/temp_env.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace RUVED_UNITY_ID {

namespace {

// Collects log texts while it lives. The observer holds a pointer to this object, so the
// destructor has to remove it. Declare it as the first local of a test, so that it outlives a
// handler that logs.
class LogWatch
{
public:
    LogWatch()
    {
        // The log texts come from the language resources.
        init_ruved_resources();
        internationalizationmanager::get_instance()->load_static_langs();
        dblog::set_observer([this](dblog::level, const std::string& text) {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(text);
        });
    }
    ~LogWatch() { dblog::set_observer({}); }
    // Counts the lines that contain the text, not its occurrences.
    int count(const std::string& part)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                              [&](const std::string& l) { return l.find(part) != l.npos; }));
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

// Returns no value for an unknown task or number, which has to be told apart from false, a pending
// number. It uses find() because operator[] would insert entries and does not compile on a const
// map.
std::optional<bool> flag_of(const eventnumbersmap& m, int task, unsigned long long number)
{
    auto t = m.find(task);
    if (t == m.end())
        return std::nullopt;
    auto n = t->second.find(number);
    if (n == t->second.end())
        return std::nullopt;
    return n->second;
}

// A number can go from pending to handled but not back. That change is silent; a repeat or a step
// back keeps the flag and logs one line with the old and the new status.
TEST(EventNumbersManager, RecordingRules)
{
    LogWatch log;
    auto* m = eventnumbersmanager::get_instance();
    m->update_event_number(1, 0, true); // ignored
    m->update_event_number(1, 10, false);
    m->update_event_number(1, 10, true); // pending -> handled
    m->update_event_number(1, 11, true);
    m->update_event_number(1, 11, true); // handled twice
    m->update_event_number(1, 12, true);
    m->update_event_number(1, 12, false); // pending after handled
    m->update_event_number(1, 13, false);
    m->update_event_number(1, 13, false); // pending twice
    const auto taken = m->get_events_numbers();
    EXPECT_EQ(flag_of(*taken, 1, 0), std::nullopt);
    EXPECT_EQ(flag_of(*taken, 1, 10), true);
    EXPECT_EQ(flag_of(*taken, 1, 11), true);
    EXPECT_EQ(flag_of(*taken, 1, 12), true);
    EXPECT_EQ(flag_of(*taken, 1, 13), false);
    EXPECT_EQ(
        log.count("evid=11 EventsNumberManager : l'événement a été reçu deux fois (statut true => true)"), 1);
    EXPECT_EQ(
        log.count("evid=12 EventsNumberManager : l'événement a été reçu deux fois (statut true => false)"),
        1);
    EXPECT_EQ(
        log.count("evid=13 EventsNumberManager : l'événement a été reçu deux fois (statut false => false)"),
        1);
    // The first call handed the collected map over, so nothing is left for a second one.
    EXPECT_TRUE(m->get_events_numbers()->empty());
    eventnumbersmanager::dispose();
}

// A number marked as multiple stays out of the map until the given count of handled reports has
// come. With a count of 3, the two true reports before the first take leave it absent, and the
// false one between them does not count. The third true report records it. The count lives apart
// from the map, since it survives that take.
TEST(EventNumbersManager, MultipleEventsBecomeHandledWithTheirLastReport)
{
    LogWatch log;
    auto* m = eventnumbersmanager::get_instance();
    m->update_event_number(2, 50, false);
    m->mark_as_multiples(2, 50, 3); // removes the pending entry
    m->mark_as_multiples(2, 51, 0); // ignored
    m->mark_as_multiples(2, 0, 3);  // ignored
    EXPECT_EQ(log.count("Des événements multiples ont été générés pour le numéro d'événement 50 (3)."), 1);
    // Searching for the bare word shows that the two ignored calls logged nothing.
    EXPECT_EQ(log.count("générés"), 1);
    m->update_event_number(2, 50, true);
    m->update_event_number(2, 50, false); // changes nothing
    m->update_event_number(2, 50, true);
    auto taken = m->get_events_numbers();
    EXPECT_EQ(flag_of(*taken, 2, 50), std::nullopt);
    m->update_event_number(2, 50, true);
    taken = m->get_events_numbers();
    EXPECT_EQ(flag_of(*taken, 2, 50), true);
    EXPECT_EQ(log.count("evid=50 Les événements multiples du numéro d'événement 50 ont tous été traités."),
              1);
    // A fourth handled report is an ordinary repeated one against the fresh map: recorded.
    m->update_event_number(2, 50, true);
    m->update_event_number(2, 50, true);
    EXPECT_EQ(log.count("reçu deux fois (statut true => true)"), 1);
    eventnumbersmanager::dispose();
}

TEST(EventNumbersHandler, EmptyTurnDoesNotWrite)
{
    int writes = 0;
    eventnumbershandler handler([&](eventnumbersmap*) {
        ++writes;
        return true;
    });
    eventnumbersmanager::get_instance();
    EXPECT_TRUE(handler.run_turn());
    EXPECT_EQ(writes, 0);
    eventnumbersmanager::dispose();
}

// A failed batch stays in the handler and holds back newer ones, so numbers are written in the
// order they were taken. Turn one takes 100 and fails. Turn two tries 100 again, fails and returns
// without taking 101. Turn three writes 100 and then 101, as two batches.
TEST(EventNumbersHandler, FailedWriteIsRetriedBeforeNewerNumbers)
{
    LogWatch log;
    std::vector<std::vector<unsigned long long>> written;
    int failures_left = 2;
    eventnumbershandler handler([&](eventnumbersmap* numbers) {
        // The value is tested before it is lowered: calls one and two see 2 and 1 and fail, later
        // calls pass.
        if (failures_left-- > 0)
            return false;
        std::vector<unsigned long long> ids;
        for (const auto& t : *numbers)
            for (const auto& n : t.second)
                ids.push_back(n.first);
        std::sort(ids.begin(), ids.end());
        written.push_back(ids);
        return true;
    });
    auto* m = eventnumbersmanager::get_instance();
    m->update_event_number(1, 100, true);
    EXPECT_FALSE(handler.run_turn()); // first failure
    m->update_event_number(1, 101, true);
    EXPECT_FALSE(handler.run_turn()); // retry fails, 101 stays in the manager
    EXPECT_TRUE(handler.run_turn());  // retry succeeds, then 101 is written
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], std::vector<unsigned long long>{100});
    EXPECT_EQ(written[1], std::vector<unsigned long long>{101});
    EXPECT_EQ(
        log.count(
            "Impossible d'enregistrer les numéros d'événements dans la configuration de l'application!"),
        1);
    EXPECT_EQ(log.count("(Nouvelle Tentative)!"), 1);
    eventnumbersmanager::dispose();
}

TEST(EventNumbersHandler, NumbersFromManyThreadsReachTheTable)
{
    ruvedtest::FakeHome home;
    auto* facade = databasesynchronisation::get_instance();
    auto* m = eventnumbersmanager::get_instance();
    std::atomic<int> batches{0};
    eventnumbershandler handler([&](eventnumbersmap* numbers) {
        ++batches;
        return facade->add_events_numbers(numbers);
    });
    std::thread saver([&] { handler.start_working(); });

    std::vector<std::thread> producers;
    for (int t = 1; t <= 4; ++t)
        producers.emplace_back([m, t] {
            for (unsigned long n = 1; n <= 250; ++n) {
                // The saver may take the map between these two reports. The later batch then has
                // to replace the earlier row, or the table would hold more than 250 rows or an
                // even number would stay pending.
                m->update_event_number(t, n, false);
                m->update_event_number(t, n, n % 2 == 0);
            }
        });
    for (auto& p : producers)
        p.join();
    // The producers are joined before this point, so the last write covers all their numbers.
    handler.request_stop(); // the saver writes what is left and returns
    saver.join();

    for (int t = 1; t <= 4; ++t) {
        const auto rows = facade->get_events_numbers(t);
        ASSERT_TRUE(rows);
        ASSERT_EQ(rows->size(), 250u) << "task " << t;
        for (const auto& row : *rows)
            EXPECT_EQ(row.second, row.first % 2 == 0);
    }
    // Timing decides how the numbers split into batches, so the test asks for at least one.
    EXPECT_GE(batches.load(), 1);
    eventnumbersmanager::dispose();
    databasesynchronisation::dispose();
}

// A client that keeps running: the handled rows do not pile up until the
// next task start, and a pending number holds back only what follows it.
TEST(EventNumbersHandler, TheTableStaysSmallWhileEventsAreHandled)
{
    ruvedtest::FakeHome home;
    auto* facade = databasesynchronisation::get_instance();
    auto* m = eventnumbersmanager::get_instance();
    // Without a writer given, the handler uses its own write and trim on the real table.
    eventnumbershandler handler;
    // Reports a range as handled, except for the pending number, with one turn per 1000. A pending
    // value of 0 matches nothing, as the ranges start at 1 or higher.
    const auto write_turns = [&](unsigned long from, unsigned long to, unsigned long pending) {
        for (unsigned long n = from; n <= to; ++n) {
            m->update_event_number(1, n, n != pending);
            if (n % 1000 == 0) {
                ASSERT_TRUE(handler.run_turn());
            }
        }
    };
    // Uses EXPECT because ASSERT needs a function that returns void; a failed read continues with
    // an empty list. The order of the rows is kept, so front() and back() below rely on the reader
    // returning them in ascending order.
    const auto ids = [&] {
        std::vector<unsigned long long> out;
        const auto rows = facade->get_events_numbers(1);
        EXPECT_TRUE(rows);
        for (const auto& row : rows ? *rows : eventnumberlist())
            out.push_back(row.first);
        return out;
    };

    write_turns(1, 12000, 5);
    std::vector<unsigned long long> kept = ids();
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.front(), 4u) << "the handled rows before the pending one are forgotten but the last";
    // Rows 1, 2 and 3 are gone. Row 4 is the last handled one before the gap, and the pending 5
    // holds back everything after it, which leaves 11997.
    EXPECT_EQ(kept.size(), 12000u - 3u);

    m->update_event_number(1, 5, true);
    write_turns(12001, 22000, 0);
    kept = ids();
    ASSERT_FALSE(kept.empty());
    // The bound is the one row a trim leaves plus the numbers written since that trim.
    EXPECT_LE(kept.size(), eventnumbershandler::NUMBERS_BETWEEN_TRIMS + 1);
    EXPECT_EQ(kept.back(), 22000u);
    EXPECT_GT(kept.front(), 5u);
    eventnumbersmanager::dispose();
    databasesynchronisation::dispose();
}

// The last argument, 3, is a count per task. The first turn writes three numbers, but two belong
// to task 1 and one to task 2, so no trim is due. Number 3 brings task 1 to its limit and the trim
// fails. The count is kept, so the next write tries again, and success sets it back to zero.
TEST(EventNumbersHandler, AFailedTrimIsTriedAgainAfterTheNextWrite)
{
    std::vector<int> trims;
    bool trim_works = false;
    eventnumbershandler handler([](eventnumbersmap*) { return true; },
                                [&](int task) {
                                    trims.push_back(task);
                                    return trim_works;
                                },
                                3);
    auto* m = eventnumbersmanager::get_instance();
    m->update_event_number(1, 1, true);
    m->update_event_number(1, 2, true);
    m->update_event_number(2, 1, true);
    ASSERT_TRUE(handler.run_turn());
    EXPECT_TRUE(trims.empty()) << "two numbers are not yet due";
    m->update_event_number(1, 3, true);
    ASSERT_TRUE(handler.run_turn());
    EXPECT_EQ(trims, std::vector<int>{1});
    trim_works = true;
    m->update_event_number(1, 4, true);
    ASSERT_TRUE(handler.run_turn());
    EXPECT_EQ(trims, (std::vector<int>{1, 1}));
    m->update_event_number(1, 5, true);
    ASSERT_TRUE(handler.run_turn());
    EXPECT_EQ(trims, (std::vector<int>{1, 1})) << "counted again from zero once trimmed";
    eventnumbersmanager::dispose();
}

// After the failed turn the handler holds 7 while 8 still waits in the manager, so the final pass
// has to collect from both places.
TEST(EventNumbersHandler, StopWritesWhatARetryStillHolds)
{
    int calls = 0;
    std::vector<unsigned long long> written;
    eventnumbershandler handler([&](eventnumbersmap* numbers) {
        if (calls++ == 0)
            return false;
        for (const auto& t : *numbers)
            for (const auto& n : t.second)
                written.push_back(n.first);
        return true;
    });
    auto* m = eventnumbersmanager::get_instance();
    m->update_event_number(3, 7, true);
    EXPECT_FALSE(handler.run_turn());
    m->update_event_number(3, 8, true);
    // With the stop requested beforehand, start_working makes its last writes and returns, so it
    // can run on this thread.
    handler.request_stop();
    handler.start_working();
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<unsigned long long>{7, 8}));
    eventnumbersmanager::dispose();
}

} // namespace

} // namespace RUVED_UNITY_ID
