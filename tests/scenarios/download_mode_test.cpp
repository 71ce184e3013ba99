// A download over an existing file keeps that file's mode (a script stays
// executable); a file the download creates gets 0666 less the umask.
#include "tests/scenarios/scenario_fixture.h"

#include <sys/stat.h>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

// Reads the entry with lstat, so a link is not followed. The mask drops the file type bits and
// keeps permissions, setuid, setgid and sticky. A failed lstat gives 0, which matches no mode
// expected below.
unsigned int mode_of(const std::string& path)
{
    struct stat st = {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The process umask for the scope.
class Umask
{
public:
    // umask returns the mask it replaces, the only way to learn the old value, which the
    // destructor puts back even when an ASSERT leaves the test early.
    explicit Umask(mode_t mask) : before_(::umask(mask)) {}
    ~Umask() { ::umask(before_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t before_;
};

class DownloadMode : public ScenarioTest
{
};

TEST_F(DownloadMode, ADownloadOverAFileKeepsItsModeAndANewFileGetsTheUmasksMode)
{
    // Set before the client starts, so its downloads run under it: 0666 & ~027 = 0640.
    const Umask mask(027);
    remote_file("run.sh", "#!/bin/sh\necho first\n");
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(mode_of(local("run.sh")), 0640u) << "a new file: 0666 less the umask";
    // 0755 differs from the 0640 of a new file, so a download that lost the old mode would show.
    ASSERT_EQ(::chmod(local("run.sh").c_str(), 0755), 0);
    ASSERT_TRUE(wait_idle());

    remote_write("run.sh", "#!/bin/sh\necho second, a longer line than the first\n");
    remote_file("notes.txt", "made on the platform");
    ASSERT_TRUE(wait_idle());

    expect_both_sides({{"run.sh", md5_hex("#!/bin/sh\necho second, a longer line than the first\n")},
                       {"notes.txt", md5_hex("made on the platform")}});
    EXPECT_EQ(mode_of(local("run.sh")), 0755u) << "the script stays executable";
    EXPECT_EQ(mode_of(local("notes.txt")), 0640u);
}

TEST_F(DownloadMode, AnEmptyFileTheDownloadCreatesGetsTheUmasksModeToo)
{
    // Here 0666 & ~002 = 0664, so group write must survive.
    const Umask mask(002);
    remote_file("empty.txt", "");
    remote_file("full.txt", "bytes");
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());

    expect_both_sides({{"empty.txt", md5_hex("")}, {"full.txt", md5_hex("bytes")}});
    EXPECT_EQ(mode_of(local("empty.txt")), 0664u) << "0666 less the umask, like a file with bytes";
    EXPECT_EQ(mode_of(local("full.txt")), 0664u);
}

} // namespace

} // namespace RUVED_UNITY_ID
