/*
 * Checks the giving side of one lan::server: which datagrams it takes, how much it answers and
 * whom it remembers. Tests pass datagrams to handle_request with a sender address of their choice,
 * then compare datagrams_sent with its value from before, since a sharing member already sends one
 * as it starts. Time stands still unless a test moves the manual clock, which makes windows,
 * budgets and expiry exact. The held files are registered in the folders_manager singleton, where
 * the server finds them by id, and are removed after each test.
 */
#include "tests/support/case_name.h"
#include "tests/transfer/lan/lan_fixture.h"

#include "MiscClasses/conversions.h"
#include "transfer/lan/lan_sources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace RUVED_UNITY_ID {

using namespace lantest;

namespace {

constexpr long long served_id = 4711;
constexpr int task_id = 9101;

// A sharing member holding a local file of 1 MiB + 100 bytes, on a manual clock.
class LanServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Master block 0 is full with 16 sub-blocks; master block 1 holds sub-block 16 alone, with
        // 100 bytes.
        content = random_bytes(lan::master_block_size + 100, 3);
        write_file(dir.child("held.bin"), content);
        register_file(task_id, dir.path(), "held.bin", served_id, content.size());
    }
    void TearDown() override { folders_manager::get_instance()->remove_manager(task_id); }

    lan::datagram ask(std::uint32_t file_id, std::uint32_t master, std::uint16_t bits) const
    {
        return lan::build_ask_blocks(other_member(), {file_id, master, bits});
    }
    // Runs on the calling thread, so the answers have been counted when it returns. The address is
    // what the server judges the sender by.
    void deliver(const lan::datagram& d, lan::server* s, const std::string& from = "127.0.0.2")
    {
        s->handle_request(d.data(), d.size(), from);
    }

    ruvedtest::TempDir dir;
    std::vector<unsigned char> content;
    // Servers are local to the tests and so are gone before this clock, which they point to.
    manual_clock clock;
    // Answers go to a port that no test reads from; they are counted at the sender.
    unsigned short sink = free_udp_port();
};

struct AcceptCase
{
    std::string name;
    // A function, so that the datagram is built when the test runs and not while the table is set
    // up.
    std::function<lan::datagram()> make;
    std::uint64_t sent; // datagrams sent in answer
    bool peer;          // the sender is recorded
};

lan::datagram ask_for(std::uint32_t file_id)
{
    return lan::build_ask_blocks(other_member(), {file_id, 0, 1});
}

// Cuts the datagram or pads it with zeros, to reach lengths that the builders do not produce.
lan::datagram resized(lan::datagram d, std::size_t length)
{
    d.resize(length, 0);
    return d;
}

class LanAcceptance : public LanServer, public ::testing::WithParamInterface<AcceptCase>
{
};

TEST_P(LanAcceptance, DatagramIsTakenOrDropped)
{
    running_server s(true, &clock, sink);
    ASSERT_TRUE(s.started());
    clock.advance(11000); // past the first 10 s in which who-is-there is ignored
    const std::uint64_t before = s->datagrams_sent();
    const lan::datagram d = GetParam().make();
    // running_server offers its server through operator-> alone; [0] and & turn that into a plain
    // pointer.
    deliver(d, &s.operator->()[0]);
    EXPECT_EQ(GetParam().sent, s->datagrams_sent() - before);
    // Peers are known by the instance hash, which starts at byte 4 of the header.
    EXPECT_EQ(GetParam().peer, s->has_peer(other_member().data() + 4));
}

const lan::header_bytes& foreign_group()
{
    // Differs from the fixture's group in one digit, which is enough to change the hash.
    static const lan::header_bytes header = lan::make_header("2.1.24platform.test", "x");
    return header;
}

// An ask must have exactly 27 bytes and equal tags. The valid one wants one sub-block of 65536
// bytes, which leaves as 52 pieces, and does not make its sender a peer. who-is-there and im-here
// do, and the former is answered with one datagram.
INSTANTIATE_TEST_SUITE_P(
    Table, LanAcceptance,
    ::testing::Values(
        AcceptCase{"SevenBytes", [] { return resized(lan::build_who_is_there(other_member()), 7); }, 0,
                   false},
        AcceptCase{"WhoIsThereEightBytes", [] { return lan::build_who_is_there(other_member()); }, 1, true},
        AcceptCase{"ImHereNineBytes", [] { return lan::build_im_here(other_member()); }, 0, true},
        AcceptCase{"AskOf26Bytes", [] { return resized(ask_for(served_id), 26); }, 0, false},
        AcceptCase{"AskOf27Bytes", [] { return ask_for(served_id); }, 52, false},
        AcceptCase{"AskOf28Bytes", [] { return resized(ask_for(served_id), 28); }, 0, false},
        AcceptCase{"DatagramOf1301Bytes", [] { return resized(ask_for(served_id), 1301); }, 0, false},
        AcceptCase{"ForeignGroup", [] { return lan::build_im_here(foreign_group()); }, 0, false},
        AcceptCase{
            "OwnInstance",
            [] { return lan::build_im_here(lan::make_header(group, "own-instance-0123456789abcdefghij")); },
            0, false},
        AcceptCase{"FileIdZero", [] { return ask_for(0); }, 0, false},
        AcceptCase{"FileNobodyHolds", [] { return ask_for(999); }, 0, false},
        AcceptCase{"TagMismatch",
                   [] {
                       lan::datagram d = ask_for(served_id);
                       // Changes the first byte of the second tag, so that it no longer equals the
                       // one at byte 13.
                       d[17] ^= 0xff;
                       return d;
                   },
                   0, false},
        AcceptCase{"GiveOf27Bytes",
                   [] { return resized(lan::build_give_block(other_member(), 5, 0, 0, nullptr, 0), 27); }, 0,
                   false}),
    ruvedtest::CaseName());

TEST_F(LanServer, AReceiveOnlyMemberNeverAnswersAsksNorWhoIsThere)
{
    running_server s(false, &clock, sink);
    ASSERT_TRUE(s.started());
    clock.advance(11000);
    deliver(ask(served_id, 0, 0xffff), &s.operator->()[0]);
    deliver(lan::build_who_is_there(other_member()), &s.operator->()[0]);
    // Long enough for a sharing member to send a who-is-there of its own.
    clock.advance(61000);
    s->handle_peers_discovery();
    EXPECT_EQ(0u, s->datagrams_sent());
    // Being silent does not mean being deaf: the sender was recorded all the same.
    EXPECT_TRUE(s->has_peer(other_member().data() + 4));
}

TEST_F(LanServer, TheLastMasterBlockOffersOnlyTheSubBlocksInsideTheFile)
{
    running_server s(true, &clock, sink);
    ASSERT_TRUE(s.started());
    const std::uint64_t before = s->datagrams_sent(); // the who-is-there of the start
    // Master block 1 holds 100 bytes: one give-block whatever the bits.
    deliver(ask(served_id, 1, 0xffff), &s.operator->()[0]);
    EXPECT_EQ(before + 1, s->datagrams_sent());
    // Beyond the file: nothing.
    deliver(ask(served_id, 2, 0xffff), &s.operator->()[0]);
    EXPECT_EQ(before + 1, s->datagrams_sent());
}

// Answers are sent from whichever thread handles an ask (the server's own and
// a download's): the socket is used by one of them at a time.
TEST_F(LanServer, AnswersSentFromSeveralThreadsAtOnceAreAllSent)
{
    running_server s(true, &clock, sink);
    ASSERT_TRUE(s.started());
    const std::uint64_t before = s->datagrams_sent();
    // Within the serving budget's burst, which all senders share.
    constexpr int per_thread = 10;
    auto asks_from = [&](int first) {
        for (int i = first; i < first + per_thread; ++i)
            deliver(ask(served_id, 1, 0xffff), &s.operator->()[0], "127.0.1." + std::to_string(i));
    };
    std::thread one(asks_from, 1);
    std::thread two(asks_from, 1 + per_thread);
    // The test's own thread is the third sender.
    asks_from(1 + 2 * per_thread);
    one.join();
    two.join();
    // A lost update of the counter or a failed send would show here as a smaller sum.
    EXPECT_EQ(before + 3 * per_thread, s->datagrams_sent());
}

TEST_F(LanServer, GiveWindowsDoubleUpTo16AndFallBackTo1AfterAnotherGiver)
{
    running_server s(true, &clock, sink);
    ASSERT_TRUE(s.started());
    clock.advance(11000);
    std::vector<std::uint64_t> sub_blocks;
    for (int i = 0; i < 6; ++i) {
        const std::uint64_t before = s->datagrams_sent();
        deliver(ask(served_id, 0, 0xffff), &s.operator->()[0]);
        // Dividing by the 52 pieces of a full sub-block turns datagrams into sub-blocks.
        sub_blocks.push_back((s->datagrams_sent() - before) / 52);
    }
    // The asks want all 16 sub-blocks, yet the window limits what is given. These six asks bring
    // 47 sub-blocks while the clock stands still, so the serving budget of 32 counts asks and not
    // sub-blocks.
    EXPECT_EQ((std::vector<std::uint64_t>{1, 2, 4, 8, 16, 16}), sub_blocks);
    const unsigned char piece = 1;
    // A single byte from another member is enough to show that someone else gives this file too.
    deliver(lan::build_give_block(other_member(), served_id, 0, 0, &piece, 1), &s.operator->()[0]);
    const std::uint64_t before = s->datagrams_sent();
    deliver(ask(served_id, 0, 0xffff), &s.operator->()[0]);
    EXPECT_EQ(52u, s->datagrams_sent() - before);
}

TEST_F(LanServer, WhoIsThereIsTakenOncePer10SecondsAndSentOncePer60Seconds)
{
    manual_clock fresh;
    running_server s(true, &fresh, sink);
    ASSERT_TRUE(s.started());
    const std::uint64_t at_start = s->datagrams_sent(); // the who-is-there of the start
    EXPECT_EQ(1u, at_start);
    fresh.advance(5000);
    // At 5 s the question is dropped whole: no answer and no peer.
    deliver(lan::build_who_is_there(other_member()), &s.operator->()[0]);
    EXPECT_FALSE(s->has_peer(other_member().data() + 4));
    EXPECT_EQ(at_start, s->datagrams_sent());
    fresh.advance(6000); // 11 s
    deliver(lan::build_who_is_there(other_member()), &s.operator->()[0]);
    EXPECT_TRUE(s->has_peer(other_member().data() + 4));
    EXPECT_EQ(at_start + 1, s->datagrams_sent()); // one im-here
    // The im-here sent at 11 s also puts off the member's own who-is-there, which therefore falls
    // due at 71 s and not at 60 s.
    fresh.advance(50000);                         // 61 s, but 50 s after the answer
    s->handle_peers_discovery();
    EXPECT_EQ(at_start + 1, s->datagrams_sent());
    fresh.advance(10000); // 60 s after the answer
    s->handle_peers_discovery();
    EXPECT_EQ(at_start + 2, s->datagrams_sent());
    // 130 s on the clock, 59 s after the last one was sent.
    fresh.advance(59000);
    s->handle_peers_discovery();
    EXPECT_EQ(at_start + 2, s->datagrams_sent());
}

TEST_F(LanServer, PeersExpireAfter300Seconds)
{
    running_server s(false, &clock, sink);
    ASSERT_TRUE(s.started());
    // An im-here is taken from the first moment, while a who-is-there would still be ignored.
    deliver(lan::build_im_here(other_member()), &s.operator->()[0]);
    ASSERT_EQ(1u, s->peer_count());
    clock.advance(200000);
    s->update_peers_list();
    EXPECT_EQ(1u, s->peer_count());
    deliver(lan::build_im_here(other_member()), &s.operator->()[0]); // heard again at 200 s
    // Exactly 300 s after the peer was last heard, which still counts as alive; one more
    // millisecond ends it. Without the refresh at 200 s it would be 500 s old here.
    clock.advance(300000);
    s->update_peers_list();
    EXPECT_EQ(1u, s->peer_count());
    clock.advance(1);
    s->update_peers_list();
    EXPECT_EQ(0u, s->peer_count());
}

// A member that also holds a file of one sub-block: each ask taken is one give-block.
class LanServing : public LanServer
{
protected:
    void SetUp() override
    {
        LanServer::SetUp();
        write_file(small_dir.child("tiny.bin"), random_bytes(100, 4));
        // Needs a task and an id of its own beside the larger file, which stays registered.
        register_file(task_id + 1, small_dir.path(), "tiny.bin", 4712, 100);
    }
    void TearDown() override
    {
        folders_manager::get_instance()->remove_manager(task_id + 1);
        LanServer::TearDown();
    }
    ruvedtest::TempDir small_dir;
};

TEST_F(LanServing, AFloodingSenderIsThrottled)
{
    running_server s(true, &clock, sink);
    ASSERT_TRUE(s.started());
    const std::uint64_t start = s->datagrams_sent(); // the who-is-there of the start
    // The clock does not move during the loop, so nothing is refilled and the asks after the 32nd
    // go unanswered.
    for (int i = 0; i < 500; ++i)
        deliver(ask(4712, 0, 1), &s.operator->()[0], "127.0.0.9");
    // One give-block per ask taken: the burst of the serving budget.
    EXPECT_EQ(start + 32u, s->datagrams_sent());
    // Half a second brings back 16 asks, which is a rate of 32 per second.
    clock.advance(500);
    for (int i = 0; i < 500; ++i)
        deliver(ask(4712, 0, 1), &s.operator->()[0], "127.0.0.9");
    EXPECT_EQ(start + 32u + 16u, s->datagrams_sent());
}

TEST_F(LanServing, TwoHundredForgedSendersShareOneServingBudget)
{
    running_server s(true, &clock, sink);
    ASSERT_TRUE(s.started());
    const std::uint64_t start = s->datagrams_sent();
    // 8000 asks in total. The 40 from one address would exceed the burst on their own, so a budget
    // kept per address would let through 200 * 32 = 6400.
    for (int sender = 1; sender <= 200; ++sender)
        for (int i = 0; i < 40; ++i)
            deliver(ask(4712, 0, 1), &s.operator->()[0], "127.0.1." + std::to_string(sender));
    // The burst of one budget, not 200 of them.
    EXPECT_EQ(start + 32u, s->datagrams_sent());
}

TEST_F(LanServer, AsksFromOutsideOurSubnetsAreIgnored)
{
    // A public address, and private ones that none of this machine's subnets holds.
    std::vector<std::string> outside = {"203.0.113.7"};
    // Any of these may belong to a subnet of the machine running the test and would then rightly
    // be answered, so such candidates are left out.
    for (const char* candidate : {"10.254.253.252", "172.31.254.253", "192.168.254.253"})
        if (!lan::is_on_link_private_source(candidate))
            outside.emplace_back(candidate);
    running_server s(true, &clock, sink);
    ASSERT_TRUE(s.started());
    const std::uint64_t start = s->datagrams_sent();
    for (const std::string& sender : outside)
        deliver(ask(served_id, 0, 1), &s.operator->()[0], sender);
    EXPECT_EQ(start, s->datagrams_sent());
    // The same ask from a neighbour is answered.
    deliver(ask(served_id, 0, 1), &s.operator->()[0], "127.0.0.2");
    // Shows that the sender's address made the difference: the file is held and the ask is well
    // formed.
    EXPECT_EQ(start + 52u, s->datagrams_sent());
}

TEST_F(LanServer, ListenTwiceFailsAndAnUnparsableGroupIsRefused)
{
    running_server s(true, &clock, sink);
    ASSERT_TRUE(s.started());
    // The first listen, made by running_server, is still in force.
    EXPECT_FALSE(s->listen());
    lan::server bad(true, "not-an-address", group, "i", true, 0, loopback_options(sink));
    EXPECT_FALSE(bad.listen());
    lan::server unicast(true, "10.1.2.3", group, "i", true, 0);
    EXPECT_FALSE(unicast.listen());
}

} // namespace

} // namespace RUVED_UNITY_ID
