/*
 * Checks the taking side of one lan::server: which pieces it accepts, when it writes a sub-block
 * and when it gives one up. Tests start a retrieval and hand give-blocks straight to
 * handle_request, so their effect on the file can be read as soon as the call returns. Ask
 * time-outs follow the manual clock but are noticed by the server's own thread, so those tests
 * wait for the effect after moving the clock.
 */
#include "tests/transfer/lan/lan_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace RUVED_UNITY_ID {

using namespace lantest;

namespace {

class LanRetrieval : public ::testing::Test
{
protected:
    // Sent under another member's header, since a datagram with the server's own instance would be
    // dropped.
    void give(std::uint32_t file_id, std::uint32_t sub_block, std::uint16_t offset, const unsigned char* data,
              std::size_t length)
    {
        const lan::datagram d =
            lan::build_give_block(other_member(), file_id, sub_block, offset, data, length);
        server->handle_request(d.data(), d.size(), "127.0.0.2");
    }
    // The result shrinks to the bytes really read, so a file that is still empty gives an empty
    // vector.
    std::vector<unsigned char> read_back(std::size_t size)
    {
        std::vector<unsigned char> out(size);
        std::size_t read = 0;
        file.sync()->seek_and_read(0, filemovemode::BEGIN, out.data(), size, &read);
        out.resize(read);
        return out;
    }

    ruvedtest::TempDir dir;
    // Declared before the server, which keeps a pointer to it and reads it from its thread until
    // it is stopped.
    manual_clock clock;
    running_server server{false, &clock, free_udp_port()};
    rebuilt_file file{dir.child("rebuilt.tmp")};
};

TEST_F(LanRetrieval, ASecondStartForTheSameFileFailsAndLeavesTheFirst)
{
    ASSERT_TRUE(server.started() && file.opened());
    const auto content = random_bytes(1000, 1);
    ASSERT_TRUE(server->start_file_retrieval(77, all_sub_blocks(content), 1000, file.sync(), nullptr));
    // Uses another list and size on purpose: had it replaced the first retrieval, the 1000 bytes
    // given next would not be written.
    EXPECT_FALSE(server->start_file_retrieval(77, {}, 10, file.sync(), nullptr));
    give(77, 0, 0, content.data(), content.size());
    EXPECT_EQ(content, read_back(1000));
}

TEST_F(LanRetrieval, TheLastByteOfAFileIsItsOwnMasterBlockAndBeyondTheFileIsIgnored)
{
    ASSERT_TRUE(server.started() && file.opened());
    const unsigned char last = 0x5a;
    // Sub-block 16 starts at 16 * 65536 = 1048576, the file's last byte and the first of master
    // block 1. Sub-block 40 would start at 2621440, past the end, and must not keep the retrieval
    // waiting.
    lan::wanted_list wanted{{16, md5methods::hash(&last, 1), 1}, {40, md5methods::hash(&last, 1), 1}};
    ASSERT_TRUE(server->start_file_retrieval(78, wanted, 1048577, file.sync(), nullptr));
    std::unique_ptr<lan::block_pair_list> failed;
    ASSERT_TRUE(server->get_failed_blocks(78, failed));
    EXPECT_EQ(nullptr, failed); // still being asked
    give(78, 16, 0, &last, 1);
    ASSERT_TRUE(server->get_failed_blocks(78, failed));
    ASSERT_NE(nullptr, failed);
    EXPECT_TRUE(failed->empty()); // nothing more to come
    const auto back = read_back(1048577);
    ASSERT_EQ(1048577u, back.size());
    EXPECT_EQ(last, back.back());
}

TEST_F(LanRetrieval, PiecesInAnyOrderCompleteASubBlockAndAWrongDigestIsGatheredAgain)
{
    ASSERT_TRUE(server.started() && file.opened());
    const auto content = random_bytes(3000, 2);
    ASSERT_TRUE(server->start_file_retrieval(79, all_sub_blocks(content), 3000, file.sync(), nullptr));
    auto wrong = content;
    // Spoils one bit in the first piece; the other two pieces are right but are discarded with it.
    wrong[5] ^= 1;
    give(79, 0, 2546, wrong.data() + 2546, 454);
    give(79, 0, 1273, wrong.data() + 1273, 1273);
    give(79, 0, 0, wrong.data(), 1273); // complete, wrong digest: discarded
    // The digest is checked before writing, so nothing has reached the file.
    EXPECT_EQ(0u, read_back(3000).size());
    give(79, 0, 2546, content.data() + 2546, 454);
    give(79, 0, 1273, content.data() + 1273, 1273);
    // If repeated bytes were counted, 454 + 1273 + 1273 = 3000 would pass for a complete sub-block
    // while the first piece is still missing.
    give(79, 0, 1273, content.data() + 1273, 1273); // duplicate
    // Runs past the end of the file: ignored.
    std::vector<unsigned char> overrun(content.begin() + 2000, content.end());
    // 1000 real bytes and 1000 of filler: from offset 2000 the piece would end at 4000 in a file
    // of 3000.
    overrun.resize(2000, 0xee);
    give(79, 0, 2000, overrun.data(), overrun.size());
    give(79, 0, 0, content.data(), 1273);
    EXPECT_EQ(content, read_back(3000));
}

TEST_F(LanRetrieval, AnEmptyWantedListAsksNothingAndReportsAnEmptyList)
{
    ASSERT_TRUE(server.started() && file.opened());
    const std::uint64_t before = server->datagrams_sent();
    ASSERT_TRUE(server->start_file_retrieval(80, {}, 5000000, file.sync(), nullptr));
    // Nothing is wanted, so no ask goes out whatever the file size.
    EXPECT_EQ(before, server->datagrams_sent());
    std::unique_ptr<lan::block_pair_list> failed;
    ASSERT_TRUE(server->get_failed_blocks(80, failed));
    ASSERT_NE(nullptr, failed);
    EXPECT_TRUE(failed->empty());
}

TEST_F(LanRetrieval, TwoFruitlessAsksReportTheSubBlocksOnce)
{
    ASSERT_TRUE(server.started() && file.opened());
    const auto content = random_bytes(2 * 65536, 3);
    const std::uint64_t before = server->datagrams_sent();
    ASSERT_TRUE(
        server->start_file_retrieval(81, all_sub_blocks(content), content.size(), file.sync(), nullptr));
    // One datagram covers both sub-blocks, as they belong to the same master block.
    EXPECT_EQ(before + 1, server->datagrams_sent()); // the first ask
    std::unique_ptr<lan::block_pair_list> failed;
    clock.advance(101); // first ask times out after 100 ms
    ASSERT_TRUE(eventually([&] { return server->datagrams_sent() == before + 2; }, std::chrono::seconds(5)));
    ASSERT_TRUE(server->get_failed_blocks(81, failed));
    EXPECT_EQ(nullptr, failed);
    clock.advance(150); // the second one only after 200 ms
    // 150 + 51 = 201 ms since the second ask, just past its limit.
    clock.advance(51);
    ASSERT_TRUE(eventually(
        [&] {
            // Drops the list of the previous try, so that the condition judges this call's answer
            // alone.
            failed.reset();
            return server->get_failed_blocks(81, failed) && failed != nullptr;
        },
        std::chrono::seconds(5)));
    // The order of the failed sub-blocks is not part of the contract.
    std::sort(failed->begin(), failed->end());
    EXPECT_EQ((lan::block_pair_list{{0, 65536}, {1, 65536}}), *failed);
    EXPECT_EQ(before + 2, server->datagrams_sent()); // not asked a third time
    // A reported sub-block is handed over to the caller: the next call already says that nothing
    // more will come.
    failed.reset();
    ASSERT_TRUE(server->get_failed_blocks(81, failed));
    ASSERT_NE(nullptr, failed);
    EXPECT_TRUE(failed->empty());
}

TEST_F(LanRetrieval, SubBlocksObtainedElsewhereAreNoLongerWanted)
{
    ASSERT_TRUE(server.started() && file.opened());
    const auto content = random_bytes(3 * 65536, 4);
    ASSERT_TRUE(
        server->start_file_retrieval(82, all_sub_blocks(content), content.size(), file.sync(), nullptr));
    // No piece ever arrives here; the announcement alone finishes the retrieval.
    ASSERT_TRUE(server->add_available_blocks(82, {{0, 65536}, {1, 65536}, {2, 65536}}));
    std::unique_ptr<lan::block_pair_list> failed;
    ASSERT_TRUE(server->get_failed_blocks(82, failed));
    ASSERT_NE(nullptr, failed);
    EXPECT_TRUE(failed->empty());
    // No retrieval runs for id 83, and the call says so.
    EXPECT_FALSE(server->add_available_blocks(83, {{0, 1}}));
    server->stop_file_retrieval(82);
    EXPECT_FALSE(server->get_failed_blocks(82, failed));
}

TEST_F(LanRetrieval, CompletedSubBlocksAreReportedToTheTransferTimer)
{
    ASSERT_TRUE(server.started() && file.opened());
    counting_timer timer;
    const auto content = random_bytes(700, 5);
    ASSERT_TRUE(server->start_file_retrieval(84, all_sub_blocks(content), 700, file.sync(), &timer));
    give(84, 0, 0, content.data(), 700);
    // Counts the bytes of the file, without the 27 bytes in front of the piece.
    EXPECT_EQ(700u, timer.received.load());
}

} // namespace

} // namespace RUVED_UNITY_ID
