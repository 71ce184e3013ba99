/*
 * Checks the calls that query the disk without changing it, on small trees built in temporary
 * folders: existence and kind, spelling of names, hidden paths, sizes, dates, listings and blocks
 * of a file. Several calls answer through both a return value and an optional error flag, and the
 * tests check the pair, since false or 0 can be a plain answer or a failure. One flag variable is
 * reused through a test, so its value before a call is whatever the previous call left. Symbolic
 * links are placed to show where a walk has to stop.
 */
#include "MiscClasses/genericfilesystem.h"

#include "tests/MiscClasses/gfs_test_support.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace RUVED_UNITY_ID {

using ruvedtest::TempDir;
using ruvedtest::write_file;
namespace fs = boost::filesystem;

TEST(GfsTests, ExistsAndKindsWithErrorFlags)
{
    gfstest::LogCapture log;
    TempDir dir;
    write_file(dir.child("f"), "abc");
    write_file(dir.child("empty"), "");
    fs::create_directories(dir.child("d"));
    // A relative link target is looked up from the link's own folder, so \"f\" below reaches the
    // file next to it, while \"nowhere\" leads to nothing.
    ASSERT_EQ(0, symlink("nowhere", dir.child("dangling").c_str()));
    ASSERT_EQ(0, symlink("f", dir.child("flink").c_str()));

    // Starts as true, so the first check shows that a successful call clears the flag.
    bool error = true;
    EXPECT_TRUE(genericfilesystem::exists(dir.child("f"), &error));
    EXPECT_FALSE(error);
    EXPECT_FALSE(genericfilesystem::exists(dir.child("missing"), &error));
    EXPECT_TRUE(error);
    // The link itself is there, but exists follows it and reports the missing target.
    EXPECT_FALSE(genericfilesystem::exists(dir.child("dangling"), &error));
    EXPECT_TRUE(error);

    EXPECT_TRUE(genericfilesystem::is_file(dir.child("flink"), &error));
    EXPECT_FALSE(error);
    EXPECT_FALSE(genericfilesystem::is_file(dir.child("d"), &error));
    EXPECT_FALSE(error);
    // Here a missing path is a plain no with the flag clear, whereas exists and is_directory set
    // it. A caller of is_file cannot tell a missing path from a folder by the flag.
    EXPECT_FALSE(genericfilesystem::is_file(dir.child("missing"), &error));
    EXPECT_FALSE(error);

    EXPECT_TRUE(genericfilesystem::is_directory(dir.child("d"), &error));
    EXPECT_FALSE(error);
    EXPECT_FALSE(genericfilesystem::is_directory(dir.child("missing-dir"), &error));
    EXPECT_TRUE(error);

    EXPECT_TRUE(genericfilesystem::is_empty(dir.child("d"), &error));
    // A file counts as empty when it has no bytes, a folder when it has no entries. A missing path
    // is not empty but an error.
    EXPECT_TRUE(genericfilesystem::is_empty(dir.child("empty"), &error));
    EXPECT_FALSE(genericfilesystem::is_empty(dir.child("f"), &error));
    EXPECT_FALSE(error);
    EXPECT_FALSE(genericfilesystem::is_empty(dir.child("gone"), &error));
    EXPECT_TRUE(error);
    EXPECT_TRUE(genericfilesystem::isFile(dir.child("f"), &error));
    EXPECT_FALSE(error);
    // Null flags are allowed everywhere.
    EXPECT_TRUE(genericfilesystem::exists(dir.child("f")));

    const std::string text = log.text();
    // is_directory logs a plain missing path; exists, is_file and isFile do not.
    EXPECT_EQ(1u,
              gfstest::count(
                  text, "missing-dir\" Erreur lors de l'acc\xC3\xA8s au path (Error, path does not exist)."))
        << text;
    // The slash and the closing quote keep this search from matching the missing-dir line counted
    // above.
    EXPECT_EQ(0u, gfstest::count(text, "/missing\""));
    EXPECT_EQ(1u, gfstest::count(text, "/gone\""));
}

TEST(GfsTests, ExistsWithCaseComparesTheLastName)
{
    TempDir dir;
    write_file(dir.child("report.txt"), "x");
    write_file(dir.child("Caf\xC3\xA9"), "x");
    bool error = true;
    EXPECT_TRUE(genericfilesystem::exists_with_case(dir.child("report.txt"), &error));
    EXPECT_FALSE(error);
    // Case-sensitive volume: the other case does not exist at all.
    EXPECT_FALSE(genericfilesystem::exists_with_case(dir.child("Report.txt"), &error));
    EXPECT_TRUE(error);
    EXPECT_TRUE(genericfilesystem::exists_with_case(dir.child("Caf\xC3\xA9"), &error));
    // A folder among many entries; the name's other spellings are not it.
    fs::create_directories(dir.child("many/Folder"));
    // With 300 neighbours, the wanted name may turn up anywhere in the listing, so a search that
    // gave up early would miss it.
    for (int i = 0; i < 300; ++i)
        write_file(dir.child("many/f" + std::to_string(i)), "x");
    EXPECT_TRUE(genericfilesystem::exists_with_case(dir.child("many/Folder"), &error));
    EXPECT_TRUE(genericfilesystem::exists_with_case(dir.child("many/f299"), &error));
    EXPECT_FALSE(genericfilesystem::exists_with_case(dir.child("many/folder"), &error));
    // This path does lead to a folder on disk, yet \".\" is not accepted as the name of an entry.
    EXPECT_FALSE(genericfilesystem::exists_with_case(dir.child("many/."), &error));
    // The other case naming the same entry, as on a volume that ignores case:
    // the folder's listing decides, and it holds both names here.
    write_file(dir.child("many/Notes.md"), "x");
    // One file now has two names that differ just in case. The spelling tried last matches
    // neither, and is refused.
    fs::create_hard_link(dir.child("many/Notes.md"), dir.child("many/nOTES.MD"));
    EXPECT_TRUE(genericfilesystem::exists_with_case(dir.child("many/Notes.md"), &error));
    EXPECT_FALSE(error);
    EXPECT_FALSE(genericfilesystem::exists_with_case(dir.child("many/NOTES.md"), &error));
}

TEST(GfsTests, HiddenPathsByName)
{
    TempDir dir;
    fs::create_directories(dir.child("a/.git"));
    write_file(dir.child("a/.git/x"), "x");
    // A dot name anywhere between the root and the item hides it, even though x itself has an
    // ordinary name.
    EXPECT_TRUE(genericfilesystem::is_hidden_path(dir.child("a/.git/x"), dir.path()));
    EXPECT_FALSE(genericfilesystem::is_hidden_path(dir.child("a"), dir.path()));
    // The last name still counts when the path is the root folder itself.
    EXPECT_TRUE(genericfilesystem::is_hidden_path(dir.child("a/.git"), dir.child("a/.git")));
    EXPECT_FALSE(genericfilesystem::is_hidden_path(dir.child("missing"), dir.path()));
}

TEST(GfsTests, SizesAndDates)
{
    gfstest::LogCapture log;
    TempDir dir;
    fs::create_directories(dir.child("t/sub"));
    write_file(dir.child("t/a"), "12345");
    write_file(dir.child("t/sub/b"), "678");
    bool error = true;
    EXPECT_EQ(5u, genericfilesystem::get_file_size(dir.child("t/a"), &error));
    EXPECT_FALSE(error);
    // Asking for the file size of a folder gives 0 with the flag set; the flag is what separates
    // this from a file without content.
    EXPECT_EQ(0u, genericfilesystem::get_file_size(dir.child("t/sub"), &error));
    EXPECT_TRUE(error);
    // 5 bytes in t/a and 3 in t/sub/b, so subfolders are included and the folders themselves add
    // nothing.
    EXPECT_EQ(8u, genericfilesystem::get_folder_size(dir.child("t"), &error));
    EXPECT_FALSE(error);
    // A link to an ancestor is not followed.
    ASSERT_EQ(0, symlink("..", dir.child("t/sub/up").c_str()));
    EXPECT_EQ(8u, genericfilesystem::get_folder_size(dir.child("t"), &error));
    EXPECT_FALSE(error);
    ASSERT_EQ(0, symlink("nowhere", dir.child("t/dangling").c_str()));
    // One entry that cannot be measured voids the sum: the result is 0 with the flag set, not the
    // 8 bytes that could be read.
    EXPECT_EQ(0u, genericfilesystem::get_folder_size(dir.child("t"), &error));
    EXPECT_TRUE(error);

    // The first entry is the access time and the second the modification time. The extra 999
    // nanoseconds must vanish, since the dates are compared in whole seconds.
    const struct timespec times[2] = {{1700000000, 0}, {1700000000, 999}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, dir.child("t/a").c_str(), times, 0));
    EXPECT_EQ(boost::posix_time::from_time_t(1700000000),
              genericfilesystem::get_modification_date(dir.child("t/a")));
    // The creation date follows the time set above and not the moment at which the test made the
    // file.
    EXPECT_EQ(boost::posix_time::from_time_t(1700000000),
              genericfilesystem::get_creation_date(dir.child("t/a")));
    EXPECT_TRUE(genericfilesystem::get_modification_date(dir.child("t/none")).is_not_a_date_time());
    log.text();
}

TEST(GfsListing, DepthFirstAndBoundedBySymlinks)
{
    TempDir outside;
    write_file(outside.child("secret"), "s");
    TempDir dir;
    fs::create_directories(dir.child("a/b"));
    write_file(dir.child("a/x"), "x");
    write_file(dir.child("a/b/y"), "y");
    // One link leads back to the top and the next one out of the tree. Both must be listed as
    // entries without being entered, so \"secret\" is not among the expected paths.
    ASSERT_EQ(0, symlink(dir.path().c_str(), dir.child("a/b/loop").c_str()));
    ASSERT_EQ(0, symlink(outside.path().c_str(), dir.child("a/out").c_str()));

    std::vector<std::string> entries;
    genericfilesystem::list_folder(dir.path(), entries, true);
    // The order of entries within a folder is up to the file system, so the content is compared on
    // a sorted copy and the original is kept for the order checks.
    std::vector<std::string> sorted = entries;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ((std::vector<std::string>{dir.child("a"), dir.child("a/b"), dir.child("a/b/loop"),
                                        dir.child("a/b/y"), dir.child("a/out"), dir.child("a/x")}),
              sorted);
    // Each folder is followed at once by its contents.
    const auto a = std::find(entries.begin(), entries.end(), dir.child("a"));
    const auto b = std::find(entries.begin(), entries.end(), dir.child("a/b"));
    const auto y = std::find(entries.begin(), entries.end(), dir.child("a/b/y"));
    EXPECT_LT(a, b);
    EXPECT_LT(b, y);
    for (const auto& entry : entries)
        EXPECT_TRUE(genericfilesystem::is_sub_path(dir.path(), entry, false)) << entry;

    std::vector<std::string> flat;
    genericfilesystem::list_folder(dir.path(), flat, false);
    EXPECT_EQ(std::vector<std::string>{dir.child("a")}, flat);
    std::vector<std::string> none;
    // A missing folder gives an empty list and no exception.
    genericfilesystem::list_folder(dir.child("missing"), none, true);
    EXPECT_TRUE(none.empty());
}

TEST(GfsChunk, ReadsExactOrPartialBlocks)
{
    TempDir dir;
    write_file(dir.child("f"), "0123456789");
    // The caller owns the returned array, which has to be released with delete[]; the unique_ptr
    // for arrays does that. Offset 2 and length 4 select the bytes 2345.
    std::unique_ptr<char[]> chunk(genericfilesystem::get_file_chunk(dir.child("f"), 2, 4, true));
    ASSERT_NE(nullptr, chunk);
    EXPECT_EQ("2345", std::string(chunk.get(), 4));
    // 8 + 4 is 12, past the 10 bytes of the file. With the last argument true, an incomplete block
    // gives null instead of the part that exists.
    EXPECT_EQ(nullptr, genericfilesystem::get_file_chunk(dir.child("f"), 8, 4, true));
    std::unique_ptr<char[]> tail(genericfilesystem::get_file_chunk(dir.child("f"), 8, 4, false));
    ASSERT_NE(nullptr, tail);
    // Just two bytes lie behind offset 8. The pointer carries no length, so a caller that accepts
    // partial blocks has to work out the count from the file size.
    EXPECT_EQ("89", std::string(tail.get(), 2));
    gfstest::LogCapture log;
    EXPECT_EQ(nullptr, genericfilesystem::get_file_chunk(dir.child("missing"), 0, 4, false));
    EXPECT_NE(std::string::npos,
              log.text().find("[Mis] fina=\"" + dir.child("missing") + "\" Impossible d'ouvrir"));
}

} // namespace RUVED_UNITY_ID
