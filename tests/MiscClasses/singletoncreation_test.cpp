/*
 * Checks that a singleton is built once even when several threads ask for it first at the same
 * moment, and that dispose frees it and allows a new one. Eight threads wait on one signal and
 * note the address they get; a set of those addresses must have one member. This is done first
 * with a counting class, then with three of the program's own singletons.
 */
#include "MiscClasses/cronmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/msgdispatch.h"
#include "MiscClasses/singletoncreation.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

// Atomic because a broken creation would run constructors on several threads at once, and the
// count must be right in that very case.
std::atomic<int> g_built{0};
std::atomic<int> g_freed{0};

class Counted
{
public:
    static Counted* get_instance()
    {
        return singletoncreation::get_or_create(me, [] { return new Counted(); });
    }
    static void dispose() { singletoncreation::dispose(me); }
    ~Counted() { ++g_freed; }

    // Public so that the tests can look at the pointer without get_instance building an object.
    static std::atomic<Counted*> me;

private:
    Counted()
    {
        ++g_built;
        // Widen the window in which a second creator could slip in.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
};

std::atomic<Counted*> Counted::me{nullptr};

// Calls get_instance from eight threads released at once; the distinct
// answers they saw.
template <typename Get> std::set<const void*> first_use_from_threads(Get get)
{
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    // Sized in advance: each thread writes only its own slot, so no lock is needed.
    std::vector<const void*> seen(8, nullptr);
    std::vector<std::thread> threads;
    // The index is captured by value, because the loop variable moves on while the threads still
    // wait.
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            start.wait();
            seen[i] = get();
        });
    go.set_value();
    // All writes to the slots are finished once the threads are joined, and only then are they
    // read.
    for (auto& t : threads)
        t.join();
    return std::set<const void*>(seen.begin(), seen.end());
}

} // namespace

TEST(SingletonCreation, ConcurrentFirstUseBuildsOneInstanceAndDisposeFreesIt)
{
    const auto seen =
        first_use_from_threads([] { return static_cast<const void*>(Counted::get_instance()); });
    // The next line reads the first element, so the test must end here if the count is wrong.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(*seen.begin(), Counted::me.load());
    EXPECT_EQ(g_built.load(), 1);

    Counted::dispose();
    EXPECT_EQ(Counted::me.load(), nullptr);
    EXPECT_EQ(g_freed.load(), 1);
    Counted::dispose(); // nothing left to free
    EXPECT_EQ(g_freed.load(), 1);

    // A later use builds a fresh instance.
    EXPECT_NE(Counted::get_instance(), nullptr);
    // The count goes from 1 to 2, since dispose left the pointer null and the next call had to
    // build again.
    EXPECT_EQ(g_built.load(), 2);
    Counted::dispose();
    EXPECT_EQ(g_freed.load(), 2);
}

TEST(SingletonCreation, ProgramSingletonsAreCreatedOnceUnderConcurrentFirstUse)
{
    const auto buses =
        first_use_from_threads([] { return static_cast<const void*>(msgdispatch::get_instance()); });
    EXPECT_EQ(buses.size(), 1u);
    const auto crons =
        first_use_from_threads([] { return static_cast<const void*>(cronmanager::get_instance()); });
    EXPECT_EQ(crons.size(), 1u);
    const auto loggers =
        first_use_from_threads([] { return static_cast<const void*>(logger::get_instance()); });
    EXPECT_EQ(loggers.size(), 1u);
    // Taken down in the reverse order of their first use above. The checks read the pointers
    // directly, as asking for an instance would create one.
    logger::dispose();
    cronmanager::dispose();
    msgdispatch::dispose();
    EXPECT_EQ(logger::me.load(), nullptr);
    EXPECT_EQ(cronmanager::me.load(), nullptr);
    EXPECT_EQ(msgdispatch::me.load(), nullptr);
}

} // namespace RUVED_UNITY_ID
