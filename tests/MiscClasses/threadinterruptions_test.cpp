/*
 * Checks the registry through which one thread asks another to stop. interrupt_thread stores a
 * reason under a thread's id, and should_i_stop, called on that thread, throws it as an exception
 * and forgets it. The tests cover requests made by a thread to itself, requests between threads,
 * and creation of the registry by many threads at once.
 */
#include "MiscClasses/threadinterruptions.h"
#include "MiscClasses/tolvaneconstants.h"
#include "MiscClasses/tolvaneexception.h"

#include <boost/thread/thread.hpp>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

// The exception should_i_stop throws on this thread, if any.
std::optional<tolvaneexception> check()
{
    // Only this exception type is turned into a value; anything else goes on and fails the test.
    try {
        threadinterruptions::get_instance()->should_i_stop();
    } catch (const tolvaneexception& e) {
        return e;
    }
    return std::nullopt;
}

} // namespace

TEST(ThreadInterruptions, NoRequestNoThrow)
{
    // Asked twice, since the first look must not leave a request behind.
    EXPECT_FALSE(check().has_value());
    EXPECT_FALSE(check().has_value());
}

TEST(ThreadInterruptions, FirstReasonWinsAndIsConsumedOnce)
{
    threadinterruptions* registry = threadinterruptions::get_instance();
    const boost::thread::id self = boost::this_thread::get_id();
    registry->interrupt_thread(self, tolvaneconstants::INTERRUPT_UPLOAD);
    // The second reason is dropped, not queued: the first check gives "InterruptUpload" and the
    // next finds nothing.
    registry->interrupt_thread(self, tolvaneconstants::TASK_DELETED);

    auto thrown = check();
    ASSERT_TRUE(thrown.has_value());
    EXPECT_EQ(thrown->get_type(), threadinterruptions::INTERRUPTION_TYPE);
    EXPECT_EQ(thrown->get_type(), 5);
    EXPECT_EQ(thrown->get_msg(), "InterruptUpload");
    EXPECT_FALSE(thrown->get_container().is_initialised());
    EXPECT_FALSE(check().has_value());

    // An empty reason is still a request, so its presence must not be judged by the text.
    registry->interrupt_thread(self, "");
    thrown = check();
    ASSERT_TRUE(thrown.has_value());
    EXPECT_STREQ(thrown->what(), "");
    EXPECT_FALSE(check().has_value());
}

TEST(ThreadInterruptions, RequestReachesOnlyItsOwnThread)
{
    std::promise<boost::thread::id> a_id, b_id;
    // The promises fix the order: ids, request, B's check, then A's check. Without them B might
    // look only after A had used up the request, and the test would pass for the wrong reason.
    std::promise<void> requested, b_checked;
    std::promise<bool> a_threw_first, a_threw_again, b_threw;
    std::shared_future<void> requested_future = requested.get_future().share();
    std::shared_future<void> b_checked_future = b_checked.get_future().share();

    boost::thread a([&] {
        a_id.set_value(boost::this_thread::get_id());
        requested_future.wait();
        b_checked_future.wait(); // B looks first: it must not take A's request
        const auto first = check();
        a_threw_first.set_value(first.has_value() && first->get_msg() == "InterruptDownload");
        a_threw_again.set_value(check().has_value());
    });
    boost::thread b([&] {
        b_id.set_value(boost::this_thread::get_id());
        requested_future.wait();
        // The answer is stored before the signal that lets A go on.
        b_threw.set_value(check().has_value());
        b_checked.set_value();
    });

    const boost::thread::id target = a_id.get_future().get();
    EXPECT_NE(target, b_id.get_future().get());
    // The request is stored before either thread is released, so neither can look too early.
    threadinterruptions::get_instance()->interrupt_thread(target, tolvaneconstants::INTERRUPT_DOWNLOAD);
    requested.set_value();

    EXPECT_FALSE(b_threw.get_future().get());
    EXPECT_TRUE(a_threw_first.get_future().get());
    // The request was used up by A's first check.
    EXPECT_FALSE(a_threw_again.get_future().get());
    EXPECT_FALSE(check().has_value()); // nor is it seen by the requesting thread
    a.join();
    b.join();
}

TEST(ThreadInterruptions, ConcurrentFirstUseCreatesOneRegistry)
{
    // Needs a process in which the registry has not been created, or has been disposed of again;
    // otherwise the threads would find a finished object and first use would not be tested.
    ASSERT_EQ(threadinterruptions::me.load(), nullptr);
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    std::vector<threadinterruptions*> seen(8, nullptr);
    std::vector<boost::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            start.wait();
            seen[i] = threadinterruptions::get_instance();
        });
    // Releases all eight threads together, so that their first calls overlap as far as possible.
    go.set_value();
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(std::set<threadinterruptions*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(seen[0], threadinterruptions::me.load());
    threadinterruptions::dispose();
    EXPECT_EQ(threadinterruptions::me.load(), nullptr);
}

} // namespace RUVED_UNITY_ID
