// The local platform's open uploads kept across its restart.
#include "tools/localplatform/block_store.h"
#include "tools/localplatform/open_uploads.h"
#include "tools/localplatform/platform_tree.h"
#include "tools/localplatform/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace RUVED_UNITY_ID {

namespace {

using namespace ruvedtest;

// The md5 is that of the name, not of the received bytes, so each task has its own hash to compare
// after the reload. The size, 1048576, is far above the few bytes received, so the upload is still
// unfinished.
BlockStore::Task task_of(const std::string& name, const std::string& received)
{
    BlockStore::Task task;
    task.parent = 7;
    task.name = name;
    task.md5 = md5_hex(name);
    task.size = 1u << 20;
    task.existing = 9;
    task.received = received;
    return task;
}

TEST(OpenUploads, ReceivedBytesOutliveTheRestart)
{
    TempDir data;
    // The first store lives in an inner scope and is gone before the load, so what the second one
    // holds can come only from the data folder.
    std::string why;
    {
        BlockStore before;
        // The length 6 is given because the text starts with a NUL byte: built from the literal
        // alone, the string would be empty.
        before.announce("a1b2", task_of("report \"final\".pdf", std::string("\0\1body", 6)));
        before.announce("c3d4", task_of("nothing yet.txt", ""));
        ASSERT_TRUE(save_open_uploads(before, data.path(), why)) << why;
    }
    BlockStore after;
    ASSERT_TRUE(load_open_uploads(after, data.path(), why)) << why;
    const std::optional<BlockStore::Task> kept = after.task("a1b2");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->received, std::string("\0\1body", 6));
    EXPECT_EQ(kept->name, "report \"final\".pdf");
    EXPECT_EQ(kept->md5, md5_hex("report \"final\".pdf"));
    EXPECT_EQ(kept->parent, 7u);
    EXPECT_EQ(kept->existing, 9u);
    EXPECT_EQ(kept->size, 1u << 20);
    EXPECT_FALSE(after.task("c3d4")) << "announced again by the client's next check";
    EXPECT_FALSE(std::filesystem::exists(data.child("open-uploads"))) << "taken back once";
}

TEST(OpenUploads, UnreadableTaskIsLeftOutAndSaid)
{
    TempDir data;
    std::string why;
    {
        BlockStore before;
        before.announce("good", task_of("good.bin", "kept"));
        before.announce("bad", task_of("bad.bin", "lost"));
        ASSERT_TRUE(save_open_uploads(before, data.path(), why)) << why;
    }
    // A task's file bears its announced id, here "bad". Three bytes remain, too few to read back.
    std::filesystem::resize_file(data.child("open-uploads/bad.task"), 3);
    BlockStore after;
    // A false result does not mean that nothing was loaded: "good" is still there.
    EXPECT_FALSE(load_open_uploads(after, data.path(), why));
    EXPECT_NE(why.find("bad.task"), std::string::npos) << why;
    ASSERT_TRUE(after.task("good"));
    EXPECT_EQ(after.task("good")->received, "kept");
    EXPECT_FALSE(after.task("bad"));
}

} // namespace

} // namespace RUVED_UNITY_ID
