/*
 * Checks the record kept of a file or folder just written, and its later answer to whether that
 * same thing still stands at the path. A record is taken by reading the disk or from a look
 * already made, and holds the presence, size, modification time and identity of what was there.
 * The tests mostly take a record, change the path in one way and ask stillOnDisk again. While a
 * watched_look for the path is in scope, a look that found a file or nothing answers in place of
 * the disk, so its lifetime matters.
 */
#include "engine/own_change.h"

#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RUVED_UNITY_ID {

using ruvedtest::TempDir;

TEST(OwnWrite, ReadsTheFileAsItStandsThroughLinks)
{
    TempDir dir;
    const std::string file = dir.child("f.txt");
    ruvedtest::write_file(file, "12345");
    const own_write written = own_write::read(file);
    EXPECT_TRUE(written.present);
    EXPECT_EQ(written.size, 5u);
    EXPECT_TRUE(written.stillOnDisk());
    const std::string link = dir.child("link.txt");
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    const own_write through = own_write::read(link);
    EXPECT_TRUE(through.present);
    // The link is a separate file system entry; the time recorded through it is that of the file
    // it points to.
    EXPECT_EQ(through.modified, written.modified);
}

TEST(OwnWrite, NothingIsNotPresentAndAFolderIsKnownByItsIdentity)
{
    TempDir dir;
    EXPECT_FALSE(own_write::read(dir.child("missing")).present);
    // A record of nothing does not count as still on disk, even though the path is as empty as
    // when it was read.
    EXPECT_FALSE(own_write::read(dir.child("missing")).stillOnDisk());
    const own_write folder = own_write::read(dir.path());
    EXPECT_TRUE(folder.present);
    // A folder is marked as such, and no size or time is checked for it here.
    EXPECT_TRUE(folder.folder);
    EXPECT_TRUE(folder.stillOnDisk());
    // A link to a folder is neither the folder nor a file.
    const std::string link = dir.child("link");
    ASSERT_EQ(::symlink(dir.path().c_str(), link.c_str()), 0);
    EXPECT_FALSE(own_write::read(link).present);
}

TEST(OwnWrite, ALaterChangeOfTheFileIsSeen)
{
    TempDir dir;
    const std::string file = dir.child("f.txt");
    ruvedtest::write_file(file, "first");
    const own_write written = own_write::read(file);
    // The content grows from 5 to 14 bytes, so the change shows in the size even if both writes
    // fall within one tick of the file system's clock.
    ruvedtest::write_file(file, "longer content");
    EXPECT_FALSE(written.stillOnDisk());
    // The first record is already out of date, so a new one is needed to test the time on its own.
    const own_write again = own_write::read(file);
    // Same size, another modification time.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1, 0}};
    // UTIME_OMIT leaves the access time alone, and {1, 0} puts the modification time one second
    // after the epoch, which differs from that of a file written a moment ago.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_FALSE(again.stillOnDisk());
    // A new record accepts this very old time: the time has to equal the recorded one, not to be
    // recent.
    EXPECT_TRUE(own_write::read(file).stillOnDisk());
}

TEST(OwnWrite, AnotherFileOfTheSameSizeAndTimeInItsPlaceIsSeen)
{
    TempDir dir;
    const std::string file = dir.child("f.txt");
    ruvedtest::write_file(file, "client");
    const own_write written = own_write::read(file);
    const std::string other = dir.child("other.txt");
    // Both texts are six bytes long, so the size cannot tell the files apart.
    ruvedtest::write_file(other, "user's");
    // The recorded time is a single count of nanoseconds, while utimensat wants seconds and a
    // remainder: 1500000000 would become 1 second and 500000000 nanoseconds.
    struct timespec times[2] = {{0, UTIME_OMIT},
                                {static_cast<time_t>(written.modified / 1000000000),
                                 static_cast<long>(written.modified % 1000000000)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
    // rename puts the other file itself under the name, with its own inode, and keeps the
    // modification time just set.
    ASSERT_EQ(::rename(other.c_str(), file.c_str()), 0);
    // These two checks secure the premise: with size and time equal, the answer below can come
    // only from the identity of the file.
    ASSERT_EQ(own_write::read(file).size, written.size);
    ASSERT_EQ(own_write::read(file).modified, written.modified);
    EXPECT_FALSE(written.stillOnDisk());
}

// The watcher's look at the path answers for the disk while it stands: a
// change after it comes as another event.
TEST(OwnWrite, TheWatchersLookAtThePathAnswersWhileItStands)
{
    TempDir dir;
    const std::string file = dir.child("f.txt");
    ruvedtest::write_file(file, "client");
    const own_write written = own_write::read(file);
    ruvedtest::write_file(dir.child("same.txt"), "client");
    // Both looks are taken while the two files hold the same six bytes, so they differ in which
    // file they saw, not in its size.
    const platform::path_look asWritten = platform::path_look::at(file);
    const platform::path_look anotherFile = platform::path_look::at(dir.child("same.txt"));
    {
        // The look answers from here to the end of the block; once it is destroyed the disk is
        // asked again, as the check after the block shows.
        const watched_look seen(file, anotherFile);
        EXPECT_FALSE(written.stillOnDisk()); // the disk still shows the client's file
    }
    EXPECT_TRUE(written.stillOnDisk());
    // From here the disk no longer matches the record, so a true answer in the table can come only
    // from the look. The rows that fall back to the disk give false for that reason.
    ruvedtest::write_file(file, "changed after the look");
    const platform::path_look notLooked;
    const struct
    {
        const char* name;
        std::string path;
        platform::path_look look;
        bool echo;
    } rows[] = {
        {"TheFileAsWritten", file, asWritten, true},
        {"NothingThere", file, platform::path_look::at(dir.child("missing")), false},
        {"AFolderThereReadsTheDisk", file, platform::path_look::at(dir.path()), false},
        {"NotLookedAtReadsTheDisk", file, notLooked, false},
        {"AnotherPathReadsTheDisk", dir.child("same.txt"), asWritten, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The look is made anew for each row and ends with it, so no row answers for the next.
        const watched_look seen(row.path, row.look);
        EXPECT_EQ(row.echo, written.stillOnDisk());
    }
    EXPECT_FALSE(written.stillOnDisk());
}

TEST(OwnWrite, RemovedFileIsNoLongerOnDisk)
{
    TempDir dir;
    const std::string file = dir.child("f.txt");
    ruvedtest::write_file(file, "x");
    const own_write written = own_write::read(file);
    ASSERT_EQ(::unlink(file.c_str()), 0);
    EXPECT_FALSE(written.stillOnDisk());
}

// The writer's own look at the path just after the write records what a
// read of the disk records, whatever stands there.
TEST(OwnWrite, FromTheWritersLookIsWhatAReadOfTheDiskGives)
{
    TempDir dir;
    const std::string file = dir.child("f.txt");
    ruvedtest::write_file(file, "12345");
    const std::string link = dir.child("link.txt");
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    const std::string folder = dir.child("folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // The four cases are a file, a link to it, a folder and a missing path. Nothing changes
    // between the two records of a path, so they must agree field by field, even where nothing is
    // present.
    for (const std::string& path : {file, link, folder, dir.child("missing")}) {
        const own_write read = own_write::read(path);
        const own_write seen = own_write::seen(path, platform::path_look::at(path));
        EXPECT_EQ(seen.path, read.path);
        EXPECT_EQ(seen.present, read.present) << path;
        EXPECT_EQ(seen.folder, read.folder) << path;
        EXPECT_EQ(seen.size, read.size) << path;
        EXPECT_EQ(seen.modified, read.modified) << path;
        EXPECT_EQ(seen.device, read.device) << path;
        EXPECT_EQ(seen.inode, read.inode) << path;
        EXPECT_EQ(seen.born, read.born) << path;
    }
    // A look not taken stands for nothing: the disk is read.
    const own_write unlooked = own_write::seen(file, platform::path_look());
    // A default look was never taken. If it were treated as having found nothing, present would be
    // false; instead the five bytes on disk are recorded.
    EXPECT_TRUE(unlooked.present);
    EXPECT_EQ(unlooked.size, 5u);
}

} // namespace RUVED_UNITY_ID
