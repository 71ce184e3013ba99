/*
 * Checks the slot that the extension and the program share: a mapped file that holds one message
 * at a time. Most cases write and read through MemoryMappedIPC alone; where the program's side
 * matters, slot_peer opens a second view of the same memory. A successful read empties the slot,
 * while a refused read or write has to leave the waiting message as it was. The last cases prepare
 * a broken container before the object is built, since mapping happens in its constructor.
 */
#include "BCFinderExtension/MemoryMappedIPC.h"
#include "tests/BCFinderExtension/extension_log.h"
#include "tests/BCFinderExtension/slot_peer.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

namespace {

class MemoryMappedIPCTest : public ::testing::Test
{
protected:
    // Declared first, so it is in place before a case maps anything and goes away after the log.
    ruvedtest::FakeHome home;
    extensiontest::log_capture log;
};

TEST_F(MemoryMappedIPCTest, MapsTheSlotAndTakesBackWhatItWrote)
{
    MemoryMappedIPC ipc;
    ASSERT_TRUE(ipc.isInitialized());
    EXPECT_TRUE(log.has("\xE2\x9C\x85 Memory-mapped IPC initialized with 65536 bytes"));
    ASSERT_TRUE(ipc.writeData("test"));
    EXPECT_EQ(ipc.readData(), std::optional<std::string>("test"));
    // Taken: the flag is down and nothing is left to read.
    EXPECT_EQ(ipc.readData(), std::nullopt);
}

TEST_F(MemoryMappedIPCTest, TakesAMessageOfTheLargestSizeAndRefusesOneByteMore)
{
    MemoryMappedIPC ipc;
    // The largest message is 65527 bytes, nine fewer than the 65536 mapped; the length stored in
    // front takes part of the rest.
    ASSERT_TRUE(ipc.writeData(std::string(65527, 'a')));
    EXPECT_EQ(ipc.readData()->size(), 65527u);
    ASSERT_TRUE(ipc.writeData("kept"));
    // The slot is occupied here as well, yet the log names the size, so the size is what refuses
    // this write. Reading "kept" afterwards shows that nothing was overwritten.
    EXPECT_FALSE(ipc.writeData(std::string(65528, 'b')));
    EXPECT_TRUE(log.has("\xE2\x9D\x8C Data too large for shared memory"));
    EXPECT_EQ(ipc.readData(), std::optional<std::string>("kept"));
}

TEST_F(MemoryMappedIPCTest, LengthOutOfBoundsIsNotRead)
{
    MemoryMappedIPC ipc;
    extensiontest::slot_peer peer;
    ASSERT_TRUE(peer.mapped);
    // The nearest lengths on either side of the accepted range, 1 to 65527.
    for (const std::uint32_t length : {0u, 65528u}) {
        appgroupregion::store(peer.region.data(), "x");
        // A proper message is stored first so that the flag is up; then only the length, the first
        // four bytes, is replaced.
        std::memcpy(peer.region.data(), &length, 4);
        EXPECT_EQ(ipc.readData(), std::nullopt) << length;
        // A refused read does not take the message: the flag stays up.
        EXPECT_TRUE(appgroupregion::waiting(peer.region.data())) << length;
    }
}

// A message the program has not read is never replaced, and the extension
// never takes its own request batch.
TEST_F(MemoryMappedIPCTest, BusySlotRefusesAWriteAndOwnBatchStays)
{
    MemoryMappedIPC ipc;
    // Recognised as the extension's own by its form: a batch carries "requests", while a reply
    // carries "responses".
    const std::string batch = R"({"batchId":"batch_1","requests":[]})";
    ASSERT_TRUE(ipc.writeData(batch));
    EXPECT_EQ(ipc.tryWrite("other"), appgroupregion::put_result::busy);
    EXPECT_EQ(ipc.readData(), std::nullopt);
    extensiontest::slot_peer peer;
    // Read from the program's side, the batch is whole, so neither the refused write nor the
    // refused read touched it.
    EXPECT_EQ(peer.next_batch(std::chrono::milliseconds(100)), std::optional<std::string>(batch));
}

// The self-test leaves a waiting message where it was.
TEST_F(MemoryMappedIPCTest, RoundTripPutsTheSlotBack)
{
    MemoryMappedIPC ipc;
    const std::string batch = R"({"batchId":"batch_2","requests":[]})";
    ASSERT_TRUE(ipc.writeData(batch));
    // Succeeds although the slot is occupied, where tryWrite would report busy.
    EXPECT_EQ(ipc.roundTrip("test"), std::optional<std::string>("test"));
    extensiontest::slot_peer peer;
    EXPECT_EQ(peer.next_batch(std::chrono::milliseconds(100)), std::optional<std::string>(batch));
}

TEST_F(MemoryMappedIPCTest, UnusableContainerLeavesItUninitialised)
{
    // A file where the container's folder should be.
    ruvedtest::write_file(home.data() + "/group-containers", "not a folder");
    MemoryMappedIPC ipc;
    EXPECT_FALSE(ipc.isInitialized());
    EXPECT_TRUE(log.has("\xE2\x9D\x8C App Group container not found"));
    EXPECT_FALSE(ipc.writeData("test"));
    EXPECT_TRUE(log.has("\xE2\x9D\x8C Shared memory not initialized"));
    EXPECT_EQ(ipc.readData(), std::nullopt);
}

TEST_F(MemoryMappedIPCTest, SlotThatCannotBeOpenedIsLogged)
{
    ASSERT_EQ(::mkdir((home.data() + "/group-containers").c_str(), 0700), 0);
    const std::string container = home.data() + "/group-containers/Q7K2M4T8V1.com.Brindlecove.sharedGroup";
    ASSERT_EQ(::mkdir(container.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((container + "/IPC").c_str(), 0700), 0);
    // A folder under the file's name. It cannot be opened for writing even by root, which a file
    // with its permissions removed would not guarantee.
    ASSERT_EQ(::mkdir((container + "/IPC/shared_memory.dat").c_str(), 0700), 0);
    MemoryMappedIPC ipc;
    EXPECT_FALSE(ipc.isInitialized());
    EXPECT_TRUE(log.has_prefix("\xE2\x9D\x8C Failed to open shared memory file: "));
}

} // namespace
