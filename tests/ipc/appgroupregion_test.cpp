// The shared-memory slot and the container that holds it.
#include "ipc/appgroupcontainer.h"
#include "ipc/appgroupregion.h"
#include "platform/paths.h"
#include "tests/ipc/appgroup_client.h"
#include "tests/support/temp_env.h"

#include <QDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace RUVED_UNITY_ID {

class AppGroupRegion : public ::testing::Test
{
protected:
    // Looks at the entry itself even if it is a link, and gives -1 when it cannot be read.
    int mode(const std::string& path) const
    {
        struct stat st = {};
        return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    }
    ruvedtest::FakeHome home;
};

TEST_F(AppGroupRegion, TheLongestPayloadPassesAndOneMoreIsRefused)
{
    const std::string container = appgroupcontainer::prepare();
    ASSERT_FALSE(container.empty());
    EnhancedMacAppGroupServer slot;
    ASSERT_TRUE(slot.initializeSharedMemory(container));
    appgrouptest::client extension(container);
    ASSERT_TRUE(extension.map());

    // The payload starts at byte 4, so 65527 bytes end just before 65531, and the flag at 65532 is
    // not touched.
    const std::string longest(65527, 'a');
    EXPECT_TRUE(slot.writeData(longest));
    EXPECT_EQ(extension.take().value_or(""), longest);
    // Capturing starts only now, so the comparison covers the output of the refused write alone.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(slot.writeData(longest + "a"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Data too large for shared memory\n");
    // take() had cleared the flag; finding it still 0 shows that the refused write announced no
    // message.
    EXPECT_EQ(extension.flag(), 0u);
    EXPECT_EQ(mode(container + "/IPC/shared_memory.dat"), 0600);
}

TEST_F(AppGroupRegion, EachSideLeavesItsOwnMessagesWaiting)
{
    // The program's slot and the test's client map the same file, so each sees what the other
    // writes.
    const std::string container = appgroupcontainer::prepare();
    EnhancedMacAppGroupServer slot;
    ASSERT_TRUE(slot.initializeSharedMemory(container));
    appgrouptest::client extension(container);
    ASSERT_TRUE(extension.map());
    // A request batch is the program's to take, not the extension's.
    ASSERT_TRUE(slot.writeData(R"({"batchId":"b","requests":[]})"));
    EXPECT_FALSE(extension.take().has_value());
    // The failed take must have left the flag set, or the program would lose its request.
    EXPECT_TRUE(slot.hasData());
    EXPECT_EQ(slot.readData(), R"({"batchId":"b","requests":[]})");
    EXPECT_FALSE(slot.hasData());
    // A response batch stays for the extension.
    extension.write_message(R"({"batchId":"b","responses":{}})");
    // The empty result alone could mean an empty slot; the check after it shows that the response
    // is still waiting.
    EXPECT_EQ(slot.readData(), "");
    EXPECT_TRUE(slot.hasData());
    // The self-test of the extension works while nobody else takes it.
    EXPECT_TRUE(extension.self_test());
    // A length out of bounds is left as it is.
    extension.write_message("", 0);
    EXPECT_EQ(slot.readData(), "");
    // The flag still at 1 shows that the message was refused and not consumed, which the empty
    // result cannot tell.
    EXPECT_EQ(extension.flag(), 1u);
    // A message left by an earlier run survives a new mapping.
    extension.write_message(R"({"batchId":"old","requests":[]})");
    // Only the program's mapping is dropped. The message lives on in the file, so mapping it again
    // must clear neither the payload nor the flag.
    slot.cleanupSharedMemory();
    EXPECT_FALSE(slot.initialised());
    ASSERT_TRUE(slot.initializeSharedMemory(container));
    EXPECT_EQ(slot.readData(), R"({"batchId":"old","requests":[]})");
}

// Giving a folder to another user normally takes root rights; without them the chown() assertion
// ends the test at that point.
TEST_F(AppGroupRegion, TheContainerIsTightenedAndRefusedWhenNotOurs)
{
    const std::string container = platform::app_group_container();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(container + "/IPC")));
    ::chmod(container.c_str(), 0755);
    ::chmod((container + "/IPC").c_str(), 0777);
    // Folders that already exist with wider rights are accepted, but both are narrowed to 0700.
    EXPECT_EQ(appgroupcontainer::prepare(), container);
    EXPECT_EQ(mode(container), 0700);
    EXPECT_EQ(mode(container + "/IPC"), 0700);

    // Another user's folder.
    ASSERT_EQ(::chown((container + "/IPC").c_str(), 65534, 65534), 0);
    std::string why;
    EXPECT_EQ(appgroupcontainer::prepare(&why), "");
    EXPECT_EQ(why, "the folder belongs to another user");
    EnhancedMacAppGroupServer slot;
    testing::internal::CaptureStdout();
    // prepare() runs inside the capture and returns an empty path. The exact comparison below
    // therefore also shows that it prints nothing itself.
    EXPECT_FALSE(slot.initializeSharedMemory(appgroupcontainer::prepare()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "File-manager extension folder not found\n");
}

TEST_F(AppGroupRegion, ALinkInPlaceOfTheContainerOrOfAFileIsRefused)
{
    const std::string container = platform::app_group_container();
    const std::string elsewhere = home.root() + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(elsewhere + "/IPC")));
    // Creating the folder and removing it again leaves its parents in place while freeing the name
    // for the link.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(container)));
    ASSERT_TRUE(QDir().rmdir(QString::fromStdString(container)));
    ASSERT_EQ(::symlink(elsewhere.c_str(), container.c_str()), 0);
    std::string why;
    // Refused although the link leads to a folder that has an IPC folder of its own.
    EXPECT_EQ(appgroupcontainer::prepare(&why), "");
    EXPECT_EQ(why, "a link or a file stands in place of the folder");

    // Removes just the link; its target remains and is used again below.
    ASSERT_EQ(::unlink(container.c_str()), 0);
    ASSERT_EQ(appgroupcontainer::prepare(), container);
    // The known content reveals any write, truncation or resizing done through the link.
    ruvedtest::write_file(elsewhere + "/target.dat", "keep");
    ASSERT_EQ(::symlink((elsewhere + "/target.dat").c_str(), (container + "/IPC/shared_memory.dat").c_str()),
              0);
    EnhancedMacAppGroupServer slot;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(slot.initializeSharedMemory(container));
    // Only the start of the message is compared, which leaves the text after the colon open.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Failed to open shared memory file: "),
              std::string::npos);
    EXPECT_EQ(ruvedtest::read_file(elsewhere + "/target.dat"), "keep");
}

} // namespace RUVED_UNITY_ID
