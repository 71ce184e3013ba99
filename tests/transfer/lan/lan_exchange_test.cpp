/*
 * Runs two lan::manager members in one process, a giver that holds a registered file and a taker
 * that rebuilds it over UDP on the loopback interface. The fixture writes and registers the file,
 * then starts both members; rebuild_through_lan drives the taker, and platform_double fills in
 * whatever sub-blocks the taker reports as failed. A run is judged by the digest of the rebuilt
 * file and by the counters of the timer and of the double, which tell where the bytes came from.
 * Further tests cover calls without a server, real multicast and starting from saved settings.
 */
#include "tests/transfer/lan/lan_fixture.h"

#include "storage/configurationmanager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>

namespace RUVED_UNITY_ID {

using namespace lantest;

namespace {

constexpr long long shared_id = 5005;
constexpr int giver_task = 9300;

// What the platform would be asked for, counted: the sub-blocks the LAN
// reports as failed are read from the original and written like a download.
struct platform_double
{
    // Not owned: it must point to the whole original before fetch runs, and that vector must stay
    // alive and unchanged.
    const std::vector<unsigned char>* content = nullptr;
    int ranged_requests = 0;
    std::size_t sub_blocks = 0;

    // Each pair is a sub-block index and its length in bytes.
    void fetch(const lan::block_pair_list& blocks, file_synchronizer* sync)
    {
        ++ranged_requests;
        for (const auto& block : blocks) {
            // The index counts sub-blocks from the start of the file, so index 3 lies at 3 * 65536
            // = 196608. The cast comes first so that the product is computed in size_t.
            const std::size_t offset = static_cast<std::size_t>(block.first) * lan::sub_block_size;
            std::size_t written = 0;
            // The pair's own length is used, as the last sub-block of a file may be shorter and a
            // full one would read past the original.
            sync->seek_and_write(static_cast<std::int64_t>(offset), filemovemode::BEGIN,
                                 content->data() + offset, block.second, &written);
            ++sub_blocks;
        }
    }
};

// The rebuild's use of the exchange: register, poll for failures, take
// failed sub-blocks elsewhere and announce them, until nothing more comes.
bool rebuild_through_lan(lan::manager& lan, const std::vector<unsigned char>& content, rebuilt_file& file,
                         platform_double& platform, transfertimer* timer,
                         const std::function<void()>& on_poll)
{
    if (!lan.start_file_retrieval(shared_id, all_sub_blocks(content), content.size(), file.sync(), timer))
        return false;
    // Bounds the loop, so an exchange that never finishes fails the test instead of hanging it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < end) {
        on_poll();
        // A fresh pointer each round, as three answers must be told apart: null means still in
        // progress, an empty list means nothing more will come, and a filled list names sub-blocks
        // given up.
        std::unique_ptr<lan::block_pair_list> failed;
        if (!lan.get_failed_blocks(shared_id, failed))
            return false;
        if (failed && failed->empty()) {
            lan.stop_file_retrieval(shared_id);
            return true;
        }
        if (failed) {
            platform.fetch(*failed, file.sync());
            // Announced after the write, because from here on the exchange no longer wants these
            // sub-blocks. The next look follows without a sleep.
            lan.add_available_blocks(shared_id, *failed);
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Giving up on time also ends the retrieval, which was handed the caller's synchronizer and
    // timer.
    lan.stop_file_retrieval(shared_id);
    return false;
}

// Stops the giver from the taker's own progress once half the file arrived:
// a test that polled for it could see the whole file arrive between polls.
class half_way_timer : public counting_timer
{
public:
    half_way_timer(std::uint64_t half, std::function<void()> at_half)
        : half_(half), at_half_(std::move(at_half))
    {
    }
    // The base class counts first, so the report that reaches the half is included. For 8 MiB the
    // threshold is 4194304 bytes, or 64 full sub-blocks. The exchange on reached_ lets a single
    // report run the callback, even if later ones arrive on other threads.
    void progress(unsigned long bytes, bool done) override
    {
        counting_timer::progress(bytes, done);
        if (received.load() >= half_ && !reached_.exchange(true))
            at_half_();
    }

private:
    const std::uint64_t half_;
    const std::function<void()> at_half_;
    std::atomic<bool> reached_{false};
};

class LanExchange : public ::testing::Test
{
protected:
    // A slowed taker's ask time-outs of 100 and 200 ms last 500 and 1000 ms of real time, so a
    // busy giver is not taken for a silent one.
    void start(bool slowed)
    {
        // Eight master blocks of sixteen sub-blocks: asked and given over many
        // rounds, with a half-way point inside the file, as a larger one is.
        content = random_bytes(8 * 1024 * 1024, 11);
        write_file(giver_dir.child("shared.bin"), content);
        register_file(giver_task, giver_dir.path(), "shared.bin", shared_id, content.size());
        platform.content = &content;
        // The ports are crossed: the giver listens on port_a and sends to port_b, the taker the
        // other way round.
        const unsigned short port_a = free_udp_port();
        const unsigned short port_b = free_udp_port();
        lan::server_options to_a = loopback_options(port_a);
        slow_taker(to_a, slowed);
        // A failed ASSERT leaves just this helper, so callers wrap start in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(giver.start_server(group, "A-instance-0123456789abcdefghijk", true, true, "239.255.0.1",
                                       port_a, loopback_options(port_b)));
        ASSERT_TRUE(taker.start_server(group, "B-instance-0123456789abcdefghijk", false, true, "239.255.0.1",
                                       port_b, to_a));
    }
    void TearDown() override
    {
        taker.stop_server();
        giver.stop_server();
        // The folders manager is a singleton that outlives the test, and the next test registers
        // the same task again. It goes after the giver has stopped looking up files in it.
        folders_manager::get_instance()->remove_manager(giver_task);
    }

    ruvedtest::TempDir giver_dir;
    ruvedtest::TempDir taker_dir;
    std::vector<unsigned char> content;
    platform_double platform;
    lan::manager giver;
    lan::manager taker;
};

TEST_F(LanExchange, AFileIsRebuiltEntirelyFromAnotherMember)
{
    ASSERT_NO_FATAL_FAILURE(start(true));
    rebuilt_file file(taker_dir.child("rebuilt.tmp"));
    ASSERT_TRUE(file.opened());
    counting_timer timer;
    ASSERT_TRUE(rebuild_through_lan(taker, content, file, platform, &timer, [] {}));
    // No request to the platform and a received count equal to the size mean that each sub-block
    // came from the giver and was reported once.
    EXPECT_EQ(0, platform.ranged_requests);
    EXPECT_EQ(content.size(), timer.received.load());
    EXPECT_EQ(md5methods::hash(content.data(), content.size()), md5methods::hash(file.path()));
}

TEST_F(LanExchange, WhenTheGiverStopsHalfWayTheRestComesFromThePlatform)
{
    ASSERT_NO_FATAL_FAILURE(start(false));
    rebuilt_file file(taker_dir.child("rebuilt.tmp"));
    ASSERT_TRUE(file.opened());
    // The threshold is reached inside the taker's progress report, so the giver goes away while
    // sub-blocks are still outstanding.
    half_way_timer timer(content.size() / 2, [this] { giver.stop_server(); });
    ASSERT_TRUE(rebuild_through_lan(taker, content, file, platform, &timer, [] {}));
    EXPECT_FALSE(giver.is_started());
    EXPECT_GT(platform.ranged_requests, 0);
    // Sub-blocks from the platform bypass the timer, so the two sources must add up to the file.
    // Counting them at full size is exact because 8 MiB is 128 whole sub-blocks: 70 from the giver
    // would leave 58 for the platform.
    EXPECT_EQ(content.size(), timer.received.load() + platform.sub_blocks * lan::sub_block_size);
    EXPECT_EQ(md5methods::hash(content.data(), content.size()), md5methods::hash(file.path()));
}

TEST_F(LanExchange, RetrievalCallsAnswerFalseWhileNoServerRuns)
{
    ASSERT_NO_FATAL_FAILURE(start(false));
    lan::manager idle;
    rebuilt_file file(taker_dir.child("idle.tmp"));
    EXPECT_FALSE(idle.is_started());
    EXPECT_FALSE(
        idle.start_file_retrieval(shared_id, all_sub_blocks(content), content.size(), file.sync(), nullptr));
    std::unique_ptr<lan::block_pair_list> failed;
    EXPECT_FALSE(idle.get_failed_blocks(shared_id, failed));
    // The refused call leaves the caller's pointer null, so it cannot be read as an empty,
    // finished list.
    EXPECT_EQ(nullptr, failed);
    EXPECT_FALSE(idle.add_available_blocks(shared_id, {{0, 1}}));
    // Stopping what was never started must simply return.
    idle.stop_file_retrieval(shared_id);
    idle.stop_server();
    // A second start while one runs is refused and leaves it running.
    EXPECT_FALSE(
        giver.start_server(group, "C", true, true, "239.255.0.1", free_udp_port(), loopback_options(1)));
    EXPECT_TRUE(giver.is_started());
}

} // namespace

namespace {

// The product's own set-up (receiver bound to the group, joined on an
// interface, TTL 1), with the loopback interface as that interface.
lan::server_options multicast_on_loopback()
{
    // The bind and destination addresses keep their defaults, unlike in loopback_options, which
    // replaces both.
    lan::server_options options;
    options.multicast_interface = "127.0.0.1";
    return options;
}

lan::server_options slowed_multicast_on_loopback()
{
    lan::server_options options = multicast_on_loopback();
    options.now = slowed_clock(5);
    return options;
}

TEST(LanMulticast, TwoMembersOfTheGroupExchangeOverTheLoopbackInterface)
{
    ruvedtest::TempDir giver_dir;
    ruvedtest::TempDir taker_dir;
    // Gives 33 sub-blocks in three master blocks, the last one holding a single sub-block of 777
    // bytes.
    const auto content = random_bytes(2 * 1024 * 1024 + 777, 12);
    write_file(giver_dir.child("m.bin"), content);
    register_file(giver_task + 1, giver_dir.path(), "m.bin", shared_id, content.size());
    const unsigned short port = free_udp_port();
    lan::manager giver;
    lan::manager taker;
    // Both members use the same port, as a datagram sent to the group reaches the members
    // listening on that port.
    ASSERT_TRUE(giver.start_server(group, "A-multicast-0123456789abcdefghij", true, true, "239.255.0.1", port,
                                   multicast_on_loopback()));
    ASSERT_TRUE(taker.start_server(group, "B-multicast-0123456789abcdefghij", false, true, "239.255.0.1",
                                   port, slowed_multicast_on_loopback()));
    rebuilt_file file(taker_dir.child("m.tmp"));
    platform_double platform;
    platform.content = &content;
    counting_timer timer;
    // EXPECT rather than ASSERT, so that the stops and the removal below still run after a
    // failure; there is no fixture to do them.
    EXPECT_TRUE(rebuild_through_lan(taker, content, file, platform, &timer, [] {}));
    EXPECT_EQ(0, platform.ranged_requests);
    EXPECT_EQ(md5methods::hash(content.data(), content.size()), md5methods::hash(file.path()));
    taker.stop_server();
    giver.stop_server();
    folders_manager::get_instance()->remove_manager(giver_task + 1);
}

TEST(LanSettings, SavedSettingsStartStopAndRestartTheExchange)
{
    ruvedtest::FakeHome home;
    lan::manager lan;
    userconfig::LanConfig settings; // the defaults: off
    // The result tells whether the exchange runs afterwards, so it agrees with is_started at each
    // step.
    EXPECT_FALSE(lan::apply_lan_settings(lan, settings, "platform.test", multicast_on_loopback()));
    EXPECT_FALSE(lan.is_started());
    settings.lansyncstatus = 3;
    settings.lansyncport = free_udp_port();
    EXPECT_TRUE(lan::apply_lan_settings(lan, settings, "platform.test", multicast_on_loopback()));
    EXPECT_TRUE(lan.is_started());
    // The settings are stored as well as applied: the configuration singleton now returns them.
    EXPECT_EQ(3u, configurationmanager::get_instance()->get_config().lan.lansyncstatus);
    // Applying a status of 1 stops the server that the previous call started.
    settings.lansyncstatus = 1;
    EXPECT_FALSE(lan::apply_lan_settings(lan, settings, "platform.test", multicast_on_loopback()));
    EXPECT_FALSE(lan.is_started());
    EXPECT_EQ("2.1.25platform.test", lan::group_string("platform.test"));
}

} // namespace

} // namespace RUVED_UNITY_ID
