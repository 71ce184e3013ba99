/*
 * Checks both forms of md5methods::hash, one over a memory block and one over a file path, against
 * known digests, against each other and against the md5sum program. File sizes are picked around
 * the read buffer, where a chunked reader is most likely to go wrong. The last two tests cover the
 * reading itself: failures must give empty text, and a file of 2 GiB must not be loaded whole.
 */
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/md5methods.h"
#include "tests/support/file_wait.h"
#include "tests/support/temp_env.h"

#include <QProcess>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace RUVED_UNITY_ID {

namespace {

// Peak resident memory of this process, in KiB.
long peak_rss_kib()
{
    // The kernel reports the value on a line such as "VmHWM:   5124 kB". Cutting six characters
    // drops the label, and stol skips the blanks and stops before the unit. The result is -1 if no
    // such line exists.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

std::string md5sum_of(const std::string& path)
{
    // The output starts with the 32 hex digits and then names the file, so only the first 32
    // characters are kept. If the program cannot start, the text is empty and the comparison
    // fails.
    QProcess p;
    p.start("md5sum", {QString::fromStdString(path)});
    p.waitForFinished(120000);
    return p.readAllStandardOutput().left(32).toStdString();
}

} // namespace

TEST(Md5Methods, Rfc1321Vectors)
{
    // Each text is hashed from memory and again from a file with the same bytes, so the empty text
    // also covers an empty file.
    const std::pair<std::string, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"}};
    ruvedtest::TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(c.second, md5methods::hash(c.first.data(), c.first.size())) << c.first;
        const std::string path = dir.child("v" + std::to_string(n++));
        ruvedtest::write_file(path, c.first);
        EXPECT_EQ(c.second, md5methods::hash(path)) << c.first;
    }
    // A null pointer is accepted when the length is zero and gives the digest of empty input.
    EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", md5methods::hash(nullptr, 0));
}

TEST(Md5Methods, FilesAcrossBufferBoundaries)
{
    ruvedtest::TempDir dir;
    // The sizes end in a short read, an exactly full buffer, a single byte left over, and three
    // full buffers plus 17 bytes.
    for (std::size_t size : {md5methods::buffer_size - 1, md5methods::buffer_size,
                             md5methods::buffer_size + 1, 3 * md5methods::buffer_size + 17}) {
        std::string content(size, '\0');
        // The pattern repeats every 251 bytes, which does not divide the buffer size. Neighbouring
        // buffers therefore differ, and a block that is skipped, repeated or swapped changes the
        // digest.
        for (std::size_t i = 0; i < size; ++i)
            content[i] = static_cast<char>((i * 31 + 7) % 251);
        const std::string path = dir.child("f" + std::to_string(size));
        ruvedtest::write_file(path, content);
        EXPECT_EQ(md5methods::hash(content.data(), content.size()), md5methods::hash(path)) << size;
        EXPECT_EQ(md5sum_of(path), md5methods::hash(path)) << size;
    }
}

TEST(Md5Methods, FailuresGiveEmptyTextAndLogOnlyReadErrors)
{
    ruvedtest::TempDir dir;
    ruvedtest::ScopedEnv all("LC_ALL", std::string("en_US"));
    internationalizationmanager::get_instance()->load_static_langs();
    ASSERT_TRUE(logger::get_instance()->set_logging_to_file(dir.child("log.txt")));
    // A file that cannot be opened gives empty text without a log line. It is tried before the
    // folder, so a line about it would be expected ahead of the one waited for below.
    EXPECT_EQ("", md5methods::hash(dir.child("missing")));
    // A folder opens but cannot be read.
    const std::string folder = dir.child("folder");
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
    EXPECT_EQ("", md5methods::hash(folder));
    const std::string log = ruvedtest::wait_for_content(dir.child("log.txt"), "pour le hash MD5.");
    logger::dispose();
    EXPECT_EQ(std::string::npos, log.find("missing"));
    EXPECT_NE(std::string::npos, log.find("[Mis] fina=\"" + folder +
                                          "\" Erreur lors de la lecture du fichier local pour le hash MD5."))
        << log;
    EXPECT_NE(std::string::npos, log.find("ERROR"));
}

TEST(Md5Methods, SparseFileOfGibibytesInFlatMemory)
{
    ruvedtest::TempDir dir;
    const std::string path = dir.child("sparse.bin");
    const off_t size = 2LL * 1024 * 1024 * 1024;
    {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // Extending the empty file sets its length without writing data, so the test needs very
        // little disk space where sparse files are supported.
        ASSERT_EQ(0, ::ftruncate(fd, size));
        // A marker at the very end, so the tail must be read.
        ASSERT_EQ(4, ::pwrite(fd, "tail", 4, size - 4));
        ::close(fd);
    }
    // The peak never falls, so the difference shows only growth beyond what this process had
    // already reached before the call.
    const long before = peak_rss_kib();
    const std::string digest = md5methods::hash(path);
    const long after = peak_rss_kib();
    ASSERT_EQ(32u, digest.size());
    // md5sum of 2 GiB (past the 32-bit signed limit) of zero bytes whose last four bytes are "tail".
    EXPECT_EQ("c179e777e31c3fee94a1a6c9d3d66c78", digest);
    // One 512 KiB buffer: the peak grows by far less than 16 MiB.
    EXPECT_LT(after - before, 16 * 1024) << before << " -> " << after;
}

} // namespace RUVED_UNITY_ID
