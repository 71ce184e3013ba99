// A retrieval whose transfer is paused drops what arrives, asks nothing and
// gives up on nothing; once the transfer resumes it asks again and completes.
#include "MiscClasses/tolvaneexception.h"
#include "tests/transfer/lan/lan_fixture.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

using namespace lantest;

namespace {

constexpr long long paused_id = 6006;
constexpr int giver_task = 9500;

// A transfer timer that refuses reports while paused, as the product's does.
class pausable_timer : public transfertimer
{
public:
    pausable_timer() : transfertimer(0, "", 0, 0) {}
    void progress(unsigned long bytes, bool) override
    {
        ++reports;
        if (paused.load())
            throw tolvaneexception(14, "", "pausable_timer::progress");
        received += bytes;
    }
    bool is_paused() override
    {
        ++pause_checks;
        return paused.load();
    }
    std::atomic<bool> paused{false};
    std::atomic<int> reports{0};
    std::atomic<int> pause_checks{0};
    std::atomic<std::uint64_t> received{0};
};

TEST(LanPause, APausedRetrievalDropsWhatArrivesAndCompletesOnceResumed)
{
    ruvedtest::TempDir giver_dir;
    ruvedtest::TempDir taker_dir;
    const auto content = random_bytes(4 * 1024 * 1024, 13);
    write_file(giver_dir.child("p.bin"), content);
    register_file(giver_task, giver_dir.path(), "p.bin", paused_id, content.size());
    const unsigned short port_a = free_udp_port();
    const unsigned short port_b = free_udp_port();
    lan::server_options to_a = loopback_options(port_a);
    to_a.now = slowed_clock(5);
    lan::manager giver;
    lan::manager taker;
    ASSERT_TRUE(giver.start_server(group, "A-paused-0123456789abcdefghijklm", true, true, "239.255.0.1",
                                   port_a, loopback_options(port_b)));
    ASSERT_TRUE(taker.start_server(group, "B-paused-0123456789abcdefghijklm", false, true, "239.255.0.1",
                                   port_b, to_a));
    rebuilt_file file(taker_dir.child("p.tmp"));
    ASSERT_TRUE(file.opened());
    pausable_timer timer;
    timer.paused = true;

    ASSERT_TRUE(
        taker.start_file_retrieval(paused_id, all_sub_blocks(content), content.size(), file.sync(), &timer));
    // Two looks at the pause, a second apart: the retrieval waits.
    EXPECT_TRUE(eventually([&] { return timer.pause_checks.load() >= 2; }, std::chrono::seconds(30)));
    // The first sub-block's report was refused; nothing after it was taken.
    EXPECT_EQ(timer.reports.load(), 1);
    EXPECT_EQ(timer.received.load(), 0u);
    std::unique_ptr<lan::block_pair_list> failed;
    EXPECT_TRUE(taker.get_failed_blocks(paused_id, failed));
    EXPECT_EQ(failed, nullptr); // still waiting, nothing given up

    timer.paused = false;
    EXPECT_TRUE(eventually(
        [&] {
            failed.reset();
            return taker.get_failed_blocks(paused_id, failed) && failed && failed->empty();
        },
        std::chrono::seconds(60)));
    taker.stop_file_retrieval(paused_id);

    // The refused sub-block was written all the same and is not asked again.
    EXPECT_EQ(timer.received.load(), content.size() - lan::sub_block_size);
    EXPECT_EQ(md5methods::hash(content.data(), content.size()), md5methods::hash(file.path()));
    taker.stop_server();
    giver.stop_server();
    folders_manager::get_instance()->remove_manager(giver_task);
}

} // namespace

} // namespace RUVED_UNITY_ID
