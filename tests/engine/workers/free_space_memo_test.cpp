// The downloads' room check: readings reused only while they leave a wide
// margin and are young; a volume near full or a large file is read each time.
#include "engine/workers/free_space_memo.h"

#include <gtest/gtest.h>

#include <map>

namespace RUVED_UNITY_ID {

// A scripted disk and clock. The memo's callbacks hold a pointer to this object, so it must
// outlive the memo, which the tests ensure by declaring it first.
struct volume
{
    std::map<std::string, std::uint64_t> free;
    std::map<std::string, int> reads;
    std::int64_t now = 10'000;

    free_space_memo memo(std::int64_t lifetime_ms = 500, std::uint64_t margin = 1000)
    {
        return free_space_memo(
            [this](const std::string& path, std::uint64_t& bytes) {
                // Counted before the lookup, so failed reads are included.
                ++reads[path];
                const auto found = free.find(path);
                if (found == free.end())
                    return false;
                bytes = found->second;
                return true;
            },
            [this] { return now; }, lifetime_ms, margin);
    }
};

TEST(FreeSpaceMemo, AWideMarginIsReusedWhileYoungThenReadAgain)
{
    volume disk;
    disk.free["/dest"] = 100'000;
    free_space_memo room = disk.memo();
    EXPECT_FALSE(room.lacks("/dest", 10));
    EXPECT_FALSE(room.lacks("/dest", 10));
    // At an age of 499 ms, under the lifetime of 500, the first reading still serves; one more
    // millisecond makes it too old.
    disk.now += 499;
    EXPECT_FALSE(room.lacks("/dest", 10));
    EXPECT_EQ(1, disk.reads["/dest"]);
    disk.now += 1;
    // Room for 5 bytes cannot take 10, so the changed answer proves that the volume was read
    // again.
    disk.free["/dest"] = 5;
    EXPECT_TRUE(room.lacks("/dest", 10)) << "an old reading is not trusted";
    EXPECT_EQ(2, disk.reads["/dest"]);
}

struct near_limit_case
{
    const char* name;
    std::uint64_t free_bytes;
    std::uint64_t size;
    bool lacking;
};

class FreeSpaceMemoNearLimit : public testing::TestWithParam<near_limit_case>
{
};

// Within the margin, every check reads the volume and answers from that reading.
TEST_P(FreeSpaceMemoNearLimit, EachCheckReadsTheVolume)
{
    const near_limit_case& c = GetParam();
    volume disk;
    disk.free["/dest"] = c.free_bytes;
    free_space_memo room = disk.memo();
    EXPECT_EQ(c.lacking, room.lacks("/dest", c.size));
    EXPECT_EQ(c.lacking, room.lacks("/dest", c.size));
    EXPECT_EQ(2, disk.reads["/dest"]);
}

// What would be left decides whether a reading may be reused: 1500 - 501 = 999 is under the margin
// of 1000, so both checks read. A file exactly as large as the room is already lacking, and so is
// an empty file on a full volume.
INSTANTIATE_TEST_SUITE_P(Table, FreeSpaceMemoNearLimit,
                         testing::Values(near_limit_case{"VolumeBelowTheMargin", 900, 10, false},
                                         near_limit_case{"FileFillingTheMargin", 1500, 501, false},
                                         near_limit_case{"FileAsLargeAsTheRoom", 1500, 1500, true},
                                         near_limit_case{"FileLargerThanTheRoom", 1500, 4000, true},
                                         near_limit_case{"FullVolumeAndEmptyFile", 0, 0, true}),
                         [](const testing::TestParamInfo<near_limit_case>& info) {
                             return std::string(info.param.name);
                         });

// A failed read answers that room is not lacking and leaves nothing to reuse, so the next check
// reads again and finds 3 bytes for a file of 10.
TEST(FreeSpaceMemo, AnUnreadableVolumeIsNotCalledFullAndNotRemembered)
{
    volume disk;
    free_space_memo room = disk.memo();
    EXPECT_FALSE(room.lacks("/gone", 10));
    disk.free["/gone"] = 3;
    EXPECT_TRUE(room.lacks("/gone", 10));
    EXPECT_EQ(2, disk.reads["/gone"]);
}

TEST(FreeSpaceMemo, FoldersAreReadApartAndAClockSetBackReadsAgain)
{
    volume disk;
    disk.free["/a"] = 100'000;
    disk.free["/b"] = 4;
    free_space_memo room = disk.memo();
    EXPECT_FALSE(room.lacks("/a", 10));
    EXPECT_TRUE(room.lacks("/b", 10)) << "another folder's reading is not used";
    // The clock goes from 10000 back to 9000, which gives the reading a negative age. It must not
    // pass for young, or it could be reused until the clock caught up.
    disk.now -= 1000;
    EXPECT_FALSE(room.lacks("/a", 10));
    EXPECT_EQ(2, disk.reads["/a"]);
}

} // namespace RUVED_UNITY_ID
