// The download road asks the LAN first: a file another member holds is
// rebuilt from that member without a ranged read of the platform, and what
// the member stops giving half-way comes from the platform.
#include "MiscClasses/internationalizationmanager.h"
#include "engine/workers/block_download.h"
#include "engine/workers/download_sequence.h"
#include "model/RemoteEventEntity.h"
#include "resources/resources_init.h"
#include "tests/engine/workers/worker_fixture.h"
#include "tests/transfer/lan/lan_fixture.h"

#include <future>
#include <sstream>

namespace workertest {
namespace RUVED_UNITY_ID {
namespace {

// Separate from block_task, so the giver's folder and the download's folder are registered under
// different tasks.
constexpr int giver_task = 9400;
// Eight master blocks: asked of the other member over many rounds, with a
// half-way point inside the file.
constexpr std::size_t shared_size = 8 * MiB;
// A sub-block travels in pieces of 1,273 bytes.
constexpr std::uint64_t datagrams_per_sub_block = (65536 + 1272) / 1273;

class LanDownloadTest : public WorkerTest
{
protected:
    LanDownloadTest()
    {
        init_ruved_resources();
        internationalizationmanager::get_instance()->load_static_langs();
        // The product holds a pointer to the taker, a member of this fixture, so the destructor
        // has to empty the slot before that member goes.
        block_download_engine_slot().install(std::make_shared<block_download_product>(&taker));
        worker_download_sequence_slot().install(
            std::make_shared<download_sequence>([](const std::string&, std::uint64_t& bytes) {
                // Answers 2^40 bytes for whatever path is asked, so the result does not hang on
                // the machine's disk.
                bytes = std::uint64_t{1} << 40;
                return true;
            }));
        start_task();
        content = random_content(shared_size, 51);
        id = platform.tree().add_file(account.roots.front(), "shared.bin", content, account.id);
        ruvedtest::write_file(giver_dir.child("shared.bin"), content);
        // The giver's copy is registered under the platform's file id, the same id the download
        // event carries as its target.
        lantest::register_file(giver_task, giver_dir.path(), "shared.bin", static_cast<long long>(id),
                               content.size());
    }
    ~LanDownloadTest() override
    {
        // Both servers stop first, while the slots and the folder registration they may use are
        // still in place.
        taker.stop_server();
        giver.stop_server();
        worker_download_sequence_slot().install(nullptr);
        block_download_engine_slot().install(nullptr);
        folders_manager::get_instance()->remove_manager(giver_task);
    }

    // A gives, B only takes; each sends to the other's loopback port. A slowed
    // clock on B keeps a loaded machine from turning slow answers into fall-backs.
    void start_members(bool slowed)
    {
        const unsigned short port_a = lantest::free_udp_port();
        const unsigned short port_b = lantest::free_udp_port();
        lan::server_options to_a = lantest::loopback_options(port_a);
        lantest::slow_taker(to_a, slowed);
        // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
        // to end the test as well.
        ASSERT_TRUE(giver.start_server(lantest::group, "A-instance-0123456789abcdefghijk", true, true,
                                       "239.255.0.1", port_a, lantest::loopback_options(port_b)));
        ASSERT_TRUE(taker.start_server(lantest::group, "B-instance-0123456789abcdefghijk", false, true,
                                       "239.255.0.1", port_b, to_a));
    }

    QSharedPointer<RemoteEventEntity> event() const
    {
        QSharedPointer<RemoteEventEntity> made(new RemoteEventEntity(RemoteEventEntity::Platform));
        made->setEventType(RemoteEventEntity::AddFile);
        made->setTaskId(block_task);
        made->setTargetId(static_cast<long long>(id));
        made->setParentId(root());
        made->setFileName("shared.bin");
        made->setParentFolderPath(base);
        made->setFullPath(base + "/shared.bin");
        return made;
    }

    bool run_download()
    {
        FileTransferThread worker;
        EXPECT_TRUE(worker.setRemoteEvent(event()));
        return run(worker);
    }

    // Requests for the file's content, by kind, and the bytes the ranged ones asked for.
    struct content_requests
    {
        std::size_t ranged = 0;
        std::size_t heads = 0;
        std::uint64_t ranged_bytes = 0;
    };
    content_requests requests() const
    {
        content_requests out;
        for (const RecordedRequest& request :
             platform.requests_to("/api/file/" + std::to_string(id) + "/download")) {
            out.heads += request.method == "HEAD";
            if (request.method != "GET" || !request.has_header("Range"))
                continue;
            ++out.ranged;
            std::string ranges = request.header("Range").substr(6); // after "bytes="
            std::stringstream list(ranges);
            std::string one;
            while (std::getline(list, one, ',')) {
                const std::size_t dash = one.find('-');
                // Both ends of a range are included, hence the + 1: "0-65535,131072-196607" adds
                // 65,536 twice, 131,072 in all. Each range must name both ends, as stoull throws
                // on an empty text.
                out.ranged_bytes += std::stoull(one.substr(dash + 1)) - std::stoull(one.substr(0, dash)) + 1;
            }
        }
        return out;
    }

    ruvedtest::TempDir giver_dir;
    std::string content;
    std::uint64_t id = 0;
    lan::manager giver;
    lan::manager taker;
};

TEST_F(LanDownloadTest, AFileAnotherMemberHoldsIsRebuiltFromItWithoutRangedReads)
{
    ASSERT_NO_FATAL_FAILURE(start_members(true));

    EXPECT_TRUE(run_download());

    EXPECT_EQ(read_file(base + "/shared.bin"), content);
    const content_requests asked = requests();
    EXPECT_EQ(asked.ranged, 0u);
    // The two counts go together in these tests: one HEAD where there was no ranged read, none
    // where there was at least one.
    EXPECT_EQ(asked.heads, 1u);
    // 8 MiB is 128 sub-blocks of 52 pieces, so at least 6,656 datagrams; pieces sent again may
    // raise the count.
    EXPECT_GE(giver.datagrams_sent(), shared_size / 65536 * datagrams_per_sub_block);
    EXPECT_EQ(badge(base + "/shared.bin"), FileStatus::Ok);
}

TEST_F(LanDownloadTest, WhenTheGiverStopsHalfWayTheRestComesFromThePlatform)
{
    ASSERT_NO_FATAL_FAILURE(start_members(false));
    FileTransferThread worker;
    ASSERT_TRUE(worker.setRemoteEvent(event()));
    // Started by hand and not through run, which would wait for the end and leave no moment to
    // stop the giver.
    worker.start();
    const std::uint64_t half = shared_size / 65536 * datagrams_per_sub_block / 2;
    // EXPECT lets the test go on after a timeout, so the giver is still stopped and the running
    // worker is still waited for. The mark is 3,328 datagrams, half of 6,656.
    EXPECT_TRUE(
        lantest::eventually([&] { return giver.datagrams_sent() >= half; }, std::chrono::seconds(120)));
    giver.stop_server();
    ASSERT_TRUE(worker.wait(120000));

    EXPECT_TRUE(worker.downloadSuccess());
    // Comparing digests keeps the output of a mismatch to two short texts instead of 8 MiB of
    // content.
    EXPECT_EQ(md5_text(read_file(base + "/shared.bin")), md5_text(content));
    const content_requests asked = requests();
    EXPECT_GT(asked.ranged, 0u);
    EXPECT_EQ(asked.heads, 0u);
    // The platform gave only what the stopped member had not.
    EXPECT_GT(asked.ranged_bytes, 0u);
    // Staying below the full size shows that part of the file did come from the giver.
    EXPECT_LT(asked.ranged_bytes, shared_size);
}

TEST_F(LanDownloadTest, ARefusedRegistrationTakesEverythingFromThePlatformAndLeavesTheOtherRetrieval)
{
    ASSERT_NO_FATAL_FAILURE(start_members(false));
    // A retrieval of the same file already runs: the rebuild's is refused.
    lantest::rebuilt_file other(giver_dir.child("other.tmp"));
    // Must come before the download, since it is this earlier registration under the same id that
    // gets the rebuild's refused.
    ASSERT_TRUE(
        taker.start_file_retrieval(static_cast<long long>(id), {}, content.size(), other.sync(), nullptr));

    EXPECT_TRUE(run_download());

    EXPECT_EQ(read_file(base + "/shared.bin"), content);
    const content_requests asked = requests();
    // Equal to the file's size, so with the content complete each byte was asked of the platform
    // exactly once.
    EXPECT_EQ(asked.ranged_bytes, shared_size);
    EXPECT_EQ(asked.heads, 0u);
    std::unique_ptr<lan::block_pair_list> failed;
    EXPECT_TRUE(taker.get_failed_blocks(static_cast<long long>(id), failed)) << "the other retrieval goes on";
    // Ends the retrieval while the file behind other.sync() still exists; other is destroyed at
    // the end of this body, before the fixture stops the taker.
    taker.stop_file_retrieval(static_cast<long long>(id));
}

TEST_F(LanDownloadTest, AnExchangeStoppedDuringTheRebuildLeavesWhatItHadNotGivenMissing)
{
    ASSERT_NO_FATAL_FAILURE(start_members(false));
    const std::string tmp = giver_dir.child("vanish.tmp");
    ruvedtest::write_file(tmp, "");
    // Used directly, without a worker, so that the result code of build_file itself can be
    // checked.
    block_download_product product(&taker);
    const auto file_id = static_cast<long long>(id);
    std::unique_ptr<md5hashlist> remote(api->get_md5_hashes(file_id));
    ASSERT_TRUE(remote);
    std::unique_ptr<blockactionlist, void (*)(blockactionlist*)> actions(
        product.generate_download_actions(md5hashlist(), *remote, tmp, shared_size, file_id, *api),
        &free_action_list);
    ASSERT_TRUE(actions);
    // Runs on another thread so the exchange can be stopped under it. The lambda refers to locals
    // declared earlier; the future is destroyed before them and its destructor waits, so they
    // outlive the build even if the test ends early.
    auto built = std::async(std::launch::async, [&] {
        return product.build_file(tmp, tmp, md5_text(content), shared_size, *actions, file_id, *api, nullptr,
                                  true);
    });
    const std::uint64_t quarter = shared_size / 65536 * datagrams_per_sub_block / 4;
    EXPECT_TRUE(
        lantest::eventually([&] { return giver.datagrams_sent() >= quarter; }, std::chrono::seconds(120)));
    // Stops the taker's side, a quarter of the way in at 1,664 datagrams, where the earlier test
    // stopped the giver.
    taker.stop_server();

    // The blocks not yet received stay missing, so the digest differs; the checks below show that
    // no ranged read filled them in.
    EXPECT_EQ(built.get(), block_download_engine::Md5Mismatch);
    const content_requests asked = requests();
    EXPECT_EQ(asked.ranged, 0u);
    EXPECT_EQ(asked.heads, 1u);
}

} // namespace

} // namespace RUVED_UNITY_ID
} // namespace workertest
