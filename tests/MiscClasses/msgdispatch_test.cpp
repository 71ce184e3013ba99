/*
 * Covers the path of a message from the record that holds its typed values to the shared bus that
 * hands it to a consumer. Records wait on the bus either loose, found by any key they hold, or in
 * a named group. Reading with false only looks and leaves ownership with the bus, while reading
 * with true removes the records and makes the caller responsible for deleting them. The bus is a
 * single shared instance, so each test that uses it disposes it at the end to keep messages out of
 * the next one.
 */
#include "MiscClasses/containerkeys.h"
#include "MiscClasses/genericcontainer.h"
#include "MiscClasses/lazycontainer.h"
#include "MiscClasses/msgdispatch.h"

#include <boost/any.hpp>
#include <chrono>
#include <gtest/gtest.h>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace RUVED_UNITY_ID {

using record = genericcontainer<std::string>;

namespace {

// Takes ownership of what a consumer removed from the bus.
std::vector<std::unique_ptr<record>> own(const std::list<record*>& records)
{
    // Use this only on lists that were really removed. Wrapping the result of a peek would delete
    // records the bus still holds.
    std::vector<std::unique_ptr<record>> owned;
    for (record* r : records)
        owned.emplace_back(r);
    return owned;
}

record* make(const std::string& key, int value)
{
    // Returns a raw pointer because the bus takes the record over when it is added.
    auto* r = new record();
    r->set(key, value);
    return r;
}

} // namespace

TEST(GenericContainer, ValuesKeepTheirExactType)
{
    record r;
    r.set("i", 1);
    r.set("u", 2u);
    r.set("s", std::string("text"));
    r.set(containerkeys::ERROR_NOTIF_CALLBCKS, 7ul);
    r.set("l", std::list<std::string>{"a", "b"});

    EXPECT_EQ(r.get<int>("i"), 1);
    EXPECT_EQ(r.get<unsigned int>("u"), 2u);
    EXPECT_EQ(r.get<std::string>("s"), "text");
    // Reading by the literal text pins the spelling of the key constant used to store the value.
    EXPECT_EQ(r.get<unsigned long>("error_notif_callbcks"), 7ul);
    EXPECT_EQ(r.get<std::list<std::string>>("l"), (std::list<std::string>{"a", "b"}));

    // No conversion takes place, not even between int and unsigned int, so a reader must ask for
    // the exact type that was stored.
    EXPECT_THROW(r.get<bool>("i"), boost::bad_any_cast);
    EXPECT_THROW(r.get<int>("u"), boost::bad_any_cast);
    // The cast error derives from std::exception, so its handler has to come first to tell a
    // missing key from a wrong type.
    try {
        r.get<int>("absent");
        FAIL() << "an absent key must throw";
    } catch (const boost::bad_any_cast&) {
        FAIL() << "an absent key is not a type error";
    } catch (const std::exception&) {
    }

    // Setting a key again replaces the type along with the value, and the old type then fails.
    r.set("i", std::string("now text"));
    EXPECT_EQ(r.get<std::string>("i"), "now text");
    EXPECT_THROW(r.get<int>("i"), boost::bad_any_cast);

    EXPECT_TRUE(r.exists("s"));
    EXPECT_TRUE(r.remove("s"));
    EXPECT_FALSE(r.exists("s"));
    EXPECT_FALSE(r.remove("s"));
}

TEST(GenericContainer, CopiesAreIndependent)
{
    record a;
    a.set("k", 1);
    record b(a);
    b.set("k", 2);
    EXPECT_EQ(a.get<int>("k"), 1);
    record c;
    c.set("other", true);
    // Assignment replaces the whole content instead of merging, so the key set before it
    // disappears.
    c = a;
    EXPECT_FALSE(c.exists("other"));
    EXPECT_EQ(c.get<int>("k"), 1);
    // Assigning a record to itself must keep its values, which clearing the target before copying
    // would destroy.
    c = c;
    EXPECT_EQ(c.get<int>("k"), 1);
}

TEST(LazyContainer, CreatedOnFirstGetAndCopiedDeeply)
{
    lazycontainer<record> holder;
    EXPECT_FALSE(holder.is_initialised());
    holder.get()->set("k", 1);
    EXPECT_TRUE(holder.is_initialised());

    lazycontainer<record> copy(holder);
    ASSERT_TRUE(copy.is_initialised());
    // Each holder has its own object, so a change through the copy does not show in the source.
    EXPECT_NE(copy.get(), holder.get());
    copy.get()->set("k", 2);
    EXPECT_EQ(holder.get()->get<int>("k"), 1);

    lazycontainer<record> empty;
    // Assigning an empty holder drops the object held so far and returns the target to its
    // uncreated state.
    holder = empty;
    EXPECT_FALSE(holder.is_initialised());
    holder = copy;
    EXPECT_EQ(holder.get()->get<int>("k"), 2);
    holder = holder;
    EXPECT_EQ(holder.get()->get<int>("k"), 2);
}

TEST(MsgDispatch, LooseMessagesByKey)
{
    msgdispatch* bus = msgdispatch::get_instance();
    EXPECT_EQ(bus, msgdispatch::get_instance());
    // A null message is ignored and does not turn up as an entry.
    bus->add(nullptr);
    EXPECT_TRUE(bus->get(containerkeys::MSG_BRING_FRONT, true).empty());

    bus->add(make(containerkeys::MSG_BRING_FRONT, 1));
    // This record can be found under either of its two keys, but the bus holds it only once.
    record* both = make(containerkeys::MSG_CLOSE_APP, 1);
    both->set(containerkeys::MSG_BRING_FRONT, 2);
    bus->add(both);
    bus->add(make(containerkeys::MSG_CLOSE_APP, 3));

    EXPECT_TRUE(bus->get("absent", true).empty());
    // These pointers still belong to the bus and come in order of arrival, so they must not be
    // wrapped for deletion.
    const auto peek = bus->get(containerkeys::MSG_CLOSE_APP, false);
    ASSERT_EQ(peek.size(), 2u);
    EXPECT_EQ(peek.front(), both);

    const auto fronts = own(bus->get(containerkeys::MSG_BRING_FRONT, true));
    ASSERT_EQ(fronts.size(), 2u);
    EXPECT_EQ(fronts[0]->get<int>(containerkeys::MSG_BRING_FRONT), 1);
    EXPECT_EQ(fronts[1]->get<int>(containerkeys::MSG_BRING_FRONT), 2);

    // The message that held both keys is gone with the first removal.
    const auto closes = own(bus->get(containerkeys::MSG_CLOSE_APP, true));
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0]->get<int>(containerkeys::MSG_CLOSE_APP), 3);
    EXPECT_TRUE(bus->get(containerkeys::MSG_CLOSE_APP, false).empty());
    msgdispatch::dispose();
    // Disposing must also clear the shared pointer, so that the next get_instance starts with a
    // fresh bus.
    EXPECT_EQ(msgdispatch::me.load(), nullptr);
}

TEST(MsgDispatch, GroupsKeepOrderAndVanishWhenDrained)
{
    msgdispatch* bus = msgdispatch::get_instance();
    EXPECT_TRUE(bus->get_group("nothing", true).empty());
    for (int i = 0; i < 3; ++i)
        bus->add_to_group(make(containerkeys::TASK_OP_TASKID, i), containerkeys::TASK_OP_GROUP);
    // A second group is filled to show that draining the first leaves it alone.
    bus->add_to_group(make(containerkeys::ERROR_NOTIF_ID, 9), containerkeys::ERROR_NOTIF_GROUP);

    const auto peek = bus->get_group(containerkeys::TASK_OP_GROUP, false);
    EXPECT_EQ(peek.size(), 3u);
    const auto drained = own(bus->get_group(containerkeys::TASK_OP_GROUP, true));
    ASSERT_EQ(drained.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(drained[i]->get<int>(containerkeys::TASK_OP_TASKID), i);
    EXPECT_TRUE(bus->get_group(containerkeys::TASK_OP_GROUP, true).empty());

    // A drained group comes back into being with the next record added to it.
    bus->add_to_group(make(containerkeys::TASK_OP_TASKID, 42), containerkeys::TASK_OP_GROUP);
    const auto again = own(bus->get_group(containerkeys::TASK_OP_GROUP, true));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0]->get<int>(containerkeys::TASK_OP_TASKID), 42);
    EXPECT_EQ(own(bus->get_group(containerkeys::ERROR_NOTIF_GROUP, true)).size(), 1u);
    msgdispatch::dispose();
}

TEST(MsgDispatch, PerProducerOrderKeptUnderConcurrency)
{
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 2000;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        // The producer number is captured by value, because the loop variable changes while the
        // threads run.
        producers.emplace_back([p] {
            for (int i = 0; i < kPerProducer; ++i) {
                auto* r = new record();
                r->set("producer", p);
                r->set("seq", i);
                msgdispatch::get_instance()->add_to_group(r, "g");
            }
        });
    }
    std::vector<std::unique_ptr<record>> all;
    // The bus is drained while the producers are still adding, and the loop ends only once all
    // 8000 records have arrived.
    while (static_cast<int>(all.size()) < kProducers * kPerProducer) {
        for (auto& r : own(msgdispatch::get_instance()->get_group("g", true)))
            all.push_back(std::move(r));
    }
    for (auto& t : producers)
        t.join();
    // Holds the next sequence number expected from each producer. Records of different producers
    // may mix freely, but those of one producer must arrive as 0, 1, 2 and so on.
    std::vector<int> next(kProducers, 0);
    for (const auto& r : all) {
        const int p = r->get<int>("producer");
        EXPECT_EQ(r->get<int>("seq"), next[p]);
        ++next[p];
    }
    for (int p = 0; p < kProducers; ++p)
        EXPECT_EQ(next[p], kPerProducer);
    msgdispatch::dispose();
}

TEST(MsgDispatch, WaitingTakeWakesOnTheMessageAndEndsOnItsLimit)
{
    msgdispatch* bus = msgdispatch::get_instance();
    bus->add(make(containerkeys::MSG_CLOSE_APP, 1)); // another key: not taken
    // The delay gives the main thread time to be waiting already when the message arrives.
    std::thread producer([bus] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        bus->add(make(containerkeys::MSG_BRING_FRONT, 7));
    });
    const auto start = std::chrono::steady_clock::now();
    const auto taken = own(bus->take_waiting(containerkeys::MSG_BRING_FRONT, std::chrono::seconds(30)));
    producer.join();
    // Finishing well below the 30-second limit shows that the message ended the wait, not the
    // timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0]->get<int>(containerkeys::MSG_BRING_FRONT), 7);
    EXPECT_TRUE(bus->get(containerkeys::MSG_BRING_FRONT, false).empty());

    const auto timed_out_start = std::chrono::steady_clock::now();
    EXPECT_TRUE(bus->take_waiting(containerkeys::MSG_BRING_FRONT, std::chrono::milliseconds(100)).empty());
    // The lower bound is 90 ms for a 100 ms wait, leaving some room for timer inaccuracy.
    EXPECT_GE(std::chrono::steady_clock::now() - timed_out_start, std::chrono::milliseconds(90));
    // The message under the other key must have survived both waits.
    EXPECT_EQ(own(bus->get(containerkeys::MSG_CLOSE_APP, true)).size(), 1u);
    msgdispatch::dispose();
}

} // namespace RUVED_UNITY_ID
