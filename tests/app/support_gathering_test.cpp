/*
 * Checks how reportgathering copies a file into a report: secrets in text are masked, a
 * configuration database loses its secret values, and a file that cannot be cleaned is refused
 * with no copy left. Each test writes a source in a temporary folder, calls take_file with the
 * list of secret forms, then reads the copy back as raw bytes. Copies must be readable by their
 * owner only, and symbolic links are refused as source and as target.
 */
#include "api/reportcontent.h"
#include "app/support/reportgathering.h"
#include "tests/support/case_name.h"
#include "tests/support/sqlite_helpers.h"
#include "tests/support/temp_env.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace RUVED_UNITY_ID {

namespace {

using ruvedtest::read_file;
using ruvedtest::write_file;

// The forms searched for in each file. The two-character one shows that a short secret is masked
// too.
const std::vector<std::string> forms{"s3cr3t-token", "c2VjcmV0", "q7"};

// Sets the process umask for the lifetime of the object.
class ScopedUmask
{
public:
    // umask returns the mask it replaces, so one call both sets the new one and saves the old.
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    // A copy would restore the old mask a second time, perhaps after another change.
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

// Uses lstat, so a link would show its own mode and not its target's. A path that cannot be read
// gives 0, which never equals the expected 0600.
mode_t mode_of(const std::string& path)
{
    struct stat st = {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// What becomes of one source file in the report folder.
struct GatherCase
{
    std::string name;
    std::string content;
    bool taken;
    std::string result; // the copy's content when taken
};

class GatherTest : public ::testing::TestWithParam<GatherCase>
{
protected:
    ruvedtest::TempDir dir;
};

TEST_P(GatherTest, CheckedBeforeCompressionAndPrivate)
{
    const GatherCase& c = GetParam();
    // With no umask, the 0600 expected below has to come from the code under test. Under a umask
    // of 077, a file created with 0666 would also end up as 0600 and hide a mistake.
    const ScopedUmask open_umask(0);
    write_file(dir.child("source"), c.content);
    EXPECT_EQ(reportgathering::take_file(dir.child("source"), dir.child("copy"), forms), c.taken);
    if (!c.taken) {
        EXPECT_FALSE(std::filesystem::exists(dir.child("copy")));
        return;
    }
    EXPECT_EQ(read_file(dir.child("copy")), c.result);
    EXPECT_EQ(mode_of(dir.child("copy")), 0600u);
}

// The mask is eight asterisks whatever the secret's length, so q7 grows from two characters to
// eight. A binary file is copied unchanged or refused, never masked. The two journal rows hold
// none of the forms and are still refused, by their leading bytes. Strings with a zero byte are
// given a length, as they would otherwise end at that byte.
INSTANTIATE_TEST_SUITE_P(
    Table, GatherTest,
    ::testing::Values(
        GatherCase{"PlainText", "nothing here\n", true, "nothing here\n"},
        GatherCase{"TextWithLongSecret", "a s3cr3t-token b", true, "a ******** b"},
        GatherCase{"TextWithStoredForm", "x=c2VjcmV0;", true, "x=********;"},
        GatherCase{"TextWithTwoLetterSecret", "pw q7 end", true, "pw ******** end"},
        GatherCase{"BinaryWithoutSecret", std::string("bin\0ary", 7), true, std::string("bin\0ary", 7)},
        GatherCase{"BinaryWithSecret", std::string("bin\0", 4) + "s3cr3t-token", false, ""},
        GatherCase{"RollbackJournal", std::string("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8) + "x", false, ""},
        GatherCase{"WriteAheadLog", std::string("\x37\x7f\x06\x82", 4) + "x", false, ""}),
    ruvedtest::CaseName());

TEST(Gathering, ConfigurationDatabaseUnderAnyNameIsCopiedWithoutItsSecrets)
{
    ruvedtest::TempDir dir;
    const ScopedUmask open_umask(0);
    {
        // The inner block ends the database object before the file is gathered.
        ruvedtest::SqliteFile db(dir.child("anything.bin"));
        ASSERT_EQ(db.exec("CREATE TABLE settings (username TEXT, access_token TEXT, refresh_token TEXT, "
                          "proxypass TEXT);"
                          "INSERT INTO settings VALUES ('user7', 'c2VjcmV0', 's3cr3t-token', 'q7');"),
                  SQLITE_OK);
    }
    ASSERT_TRUE(reportgathering::take_file(dir.child("anything.bin"), dir.child("copy"), forms));
    const std::string copy = read_file(dir.child("copy"));
    EXPECT_TRUE(reportcontent::is_configuration_database(copy));
    EXPECT_TRUE(reportcontent::is_redacted_configuration(copy));
    // Searches the raw bytes rather than querying the table, so a value left behind in an unused
    // part of a page would be found as well.
    for (const std::string& form : forms)
        EXPECT_EQ(copy.find(form), std::string::npos) << form;
    // Only the secret columns are emptied; the user name has to survive.
    EXPECT_NE(copy.find("user7"), std::string::npos);
    EXPECT_EQ(mode_of(dir.child("copy")), 0600u);
    // The source keeps its values.
    EXPECT_FALSE(reportcontent::is_redacted_configuration(read_file(dir.child("anything.bin"))));
}

TEST(Gathering, OtherDatabasesAreCopiedWhole)
{
    ruvedtest::TempDir dir;
    {
        ruvedtest::SqliteFile db(dir.child("states.db"));
        ASSERT_EQ(db.exec("CREATE TABLE states (path TEXT); INSERT INTO states VALUES ('/a/b');"), SQLITE_OK);
    }
    ASSERT_TRUE(reportgathering::take_file(dir.child("states.db"), dir.child("copy"), forms));
    const std::string copy = read_file(dir.child("copy"));
    EXPECT_TRUE(reportcontent::is_sqlite_database(copy));
    EXPECT_NE(copy.find("/a/b"), std::string::npos);
}

// The linked file holds no secret, so the refusals can only come from the links.
TEST(Gathering, NoLinkIsFollowedOnEitherSide)
{
    ruvedtest::TempDir dir;
    write_file(dir.child("outside"), "outside the program");
    std::filesystem::create_symlink(dir.child("outside"), dir.child("linked-source"));
    EXPECT_FALSE(reportgathering::take_file(dir.child("linked-source"), dir.child("copy"), forms));
    EXPECT_FALSE(std::filesystem::exists(dir.child("copy")));

    write_file(dir.child("source"), "report line");
    std::filesystem::create_symlink(dir.child("outside"), dir.child("linked-target"));
    // The source is now a plain file, which leaves the linked target as the sole reason to refuse.
    EXPECT_FALSE(reportgathering::take_file(dir.child("source"), dir.child("linked-target"), forms));
    EXPECT_FALSE(reportgathering::write_text(dir.child("linked-target"), "text", forms));
    // Neither call wrote through the link.
    EXPECT_EQ(read_file(dir.child("outside")), "outside the program");
}

} // namespace

} // namespace RUVED_UNITY_ID
