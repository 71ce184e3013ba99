/*
 * Checks single-file, whole-folder and tar compression on real files in temporary folders. A
 * packed file gets a sibling with .tvarch appended, holding Qt's compressed format, while a folder
 * archive is a gzip file written inside the folder itself. Beyond the round trip, the tests cover
 * the outcomes callers depend on: which inputs are refused, what is left on disk afterwards, file
 * permissions, links at the archive's name and file names that look like options.
 */
#include "MiscClasses/Compression.h"
#include "tests/support/temp_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RUVED_UNITY_ID {

namespace {

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

TEST(Compression, ArchiveIsQtCompressionOfTheFile)
{
    ruvedtest::TempDir dir;
    std::string content;
    // The lines repeat every 37, so the text packs well, and at 77290 bytes it is long enough to
    // need three bytes of the length header.
    for (int i = 0; i < 10000; ++i)
        content += "line " + std::to_string(i % 37) + "\n";
    ruvedtest::write_file(dir.child("a.txt"), content);
    ASSERT_TRUE(Compression::compressFile(q(dir.child("a.txt"))));
    const std::string archive = ruvedtest::read_file(dir.child("a.txt.tvarch"));
    // Four length bytes and two zlib header bytes are read below, so a shorter archive has to stop
    // the test here.
    ASSERT_GT(archive.size(), 6u);
    // Big-endian length, then a zlib stream (default level header 78 9c).
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(archive.data());
    // For 77290 bytes, hex 12DEA, the header reads 00 01 2D EA.
    EXPECT_EQ(content.size(), (std::size_t(bytes[0]) << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3]);
    EXPECT_EQ(0x78, bytes[4]);
    EXPECT_EQ(0x9c, bytes[5]);
    EXPECT_LT(archive.size(), content.size());
    const QByteArray back = qUncompress(QByteArray(archive.data(), static_cast<int>(archive.size())));
    EXPECT_EQ(content, back.toStdString());
    // The source stays.
    EXPECT_EQ(content, ruvedtest::read_file(dir.child("a.txt")));
}

TEST(Compression, EmptyAndOversizedAndMissingFiles)
{
    ruvedtest::TempDir dir;
    ruvedtest::write_file(dir.child("empty"), "");
    // An empty file counts as success and gives an archive of zero bytes, without even a length
    // header.
    EXPECT_TRUE(Compression::compressFile(q(dir.child("empty"))));
    EXPECT_TRUE(QFileInfo::exists(q(dir.child("empty.tvarch"))));
    EXPECT_EQ(0, QFileInfo(q(dir.child("empty.tvarch"))).size());

    const std::string big = dir.child("big");
    const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Extends the file to exactly 1 GiB without writing data, so it is normally sparse and quick
    // to make. This size is already refused.
    ASSERT_EQ(0, ::ftruncate(fd, 1073741824));
    ::close(fd);
    EXPECT_FALSE(Compression::compressFile(q(big)));
    EXPECT_FALSE(QFileInfo::exists(q(big + ".tvarch")));

    EXPECT_FALSE(Compression::compressFile(q(dir.child("missing"))));
    EXPECT_FALSE(QFileInfo::exists(q(dir.child("missing.tvarch"))));
}

TEST(Compression, FolderOfFiles)
{
    ruvedtest::TempDir dir;
    ruvedtest::write_file(dir.child("a"), "alpha");
    // An existing archive is an ordinary input as well: it is packed to a.tvarch.tvarch, and its
    // own name ends up holding the archive of a.
    ruvedtest::write_file(dir.child("a.tvarch"), "older archive");
    EXPECT_TRUE(Compression::compressFiles(q(dir.path())));
    EXPECT_TRUE(QFileInfo::exists(q(dir.child("a.tvarch.tvarch"))));
    EXPECT_EQ(
        "alpha",
        qUncompress(QByteArray::fromStdString(ruvedtest::read_file(dir.child("a.tvarch")))).toStdString());

    ruvedtest::TempDir empty;
    // Nothing to pack is a success, whereas a folder holding a subfolder is a failure.
    EXPECT_TRUE(Compression::compressFiles(q(empty.path())));

    ruvedtest::TempDir mixed;
    ASSERT_TRUE(QDir().mkdir(q(mixed.child("sub"))));
    EXPECT_FALSE(Compression::compressFiles(q(mixed.path())));
}

TEST(Compression, FolderArchiveWithTar)
{
    ruvedtest::TempDir dir;
    ruvedtest::write_file(dir.child("one.txt"), "1");
    // The space would split this name in two if it passed through a shell unquoted.
    ruvedtest::write_file(dir.child("two words.txt"), "2");
    EXPECT_TRUE(Compression::compressFolder(q(dir.path()), "out.tar.gz"));
    ASSERT_TRUE(QFileInfo::exists(q(dir.child("out.tar.gz"))));
    const std::string archive = ruvedtest::read_file(dir.child("out.tar.gz"));
    ASSERT_GE(archive.size(), 2u);
    // 1F 8B is the gzip signature; the members of the archive are not listed here.
    EXPECT_EQ('\x1f', archive[0]);
    EXPECT_EQ('\x8b', archive[1]);
    EXPECT_FALSE(Compression::compressFolder(q(dir.child("no-such-folder")), "x.tar.gz"));
}

TEST(Compression, ArchiveThatCannotBeWrittenIsAFailure)
{
    ruvedtest::TempDir dir;
    ruvedtest::write_file(dir.child("a.txt"), std::string(100000, 'x'));
    // The archive name leads to a device that refuses every write (disk full).
    ASSERT_EQ(0, ::symlink("/dev/full", dir.child("a.txt.tvarch").c_str()));
    EXPECT_FALSE(Compression::compressFile(q(dir.child("a.txt"))));
    // Without the link the same file packs fine.
    ASSERT_EQ(0, ::unlink(dir.child("a.txt.tvarch").c_str()));
    EXPECT_TRUE(Compression::compressFile(q(dir.child("a.txt"))));
}

// Report files are private whatever the umask, and a link planted at an
// archive's name is never written through.
TEST(Compression, ArchivesArePrivateAndNeverWrittenThroughALink)
{
    ruvedtest::TempDir dir;
    ruvedtest::TempDir elsewhere;
    ruvedtest::write_file(dir.child("a.txt"), "alpha");
    ruvedtest::write_file(dir.child("b.txt"), "beta");
    ruvedtest::write_file(elsewhere.child("theirs"), "theirs");
    ASSERT_EQ(0, ::symlink(elsewhere.child("theirs").c_str(), dir.child("b.txt.tvarch").c_str()));
    // With no umask bits to strip permissions, a mode of 0600 must come from the code that creates
    // the archives. The umask belongs to the whole process, so results are kept in variables and
    // it is restored before any check.
    const mode_t previous = ::umask(0);
    const bool packed_a = Compression::compressFile(q(dir.child("a.txt")));
    const bool packed_b = Compression::compressFile(q(dir.child("b.txt")));
    const bool tarred = Compression::compressFolder(q(dir.path()), "all.tar.gz");
    ::umask(previous);
    EXPECT_TRUE(packed_a);
    EXPECT_FALSE(packed_b);
    EXPECT_TRUE(tarred);
    struct stat st = {};
    for (const char* name : {"a.txt.tvarch", "all.tar.gz"}) {
        // lstat looks at the name itself, so a link there would show its own mode and not its
        // target's.
        ASSERT_EQ(0, ::lstat(dir.child(name).c_str(), &st)) << name;
        EXPECT_EQ(0600u, st.st_mode & 07777) << name;
    }
    // The refusal alone is not enough: the link's target must also keep its content.
    EXPECT_EQ("theirs", ruvedtest::read_file(elsewhere.child("theirs")));
}

TEST(Compression, NamesThatLookLikeOptionsStayNames)
{
    ruvedtest::TempDir dir;
    // GNU tar reads a bare argument of this name as the option to delete files once they are
    // archived, so keep.txt would vanish if names were not kept apart from options.
    ruvedtest::write_file(dir.child("--remove-files"), "x");
    ruvedtest::write_file(dir.child("keep.txt"), "kept");
    EXPECT_TRUE(Compression::compressFolder(q(dir.path()), "out.tar.gz"));
    EXPECT_EQ("kept", ruvedtest::read_file(dir.child("keep.txt")));
    EXPECT_EQ("x", ruvedtest::read_file(dir.child("--remove-files")));
}

} // namespace RUVED_UNITY_ID
