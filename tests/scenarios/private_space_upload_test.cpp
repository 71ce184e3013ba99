// Files of the account's private space, the task showing the account's
// spaces: the check before each upload finds the file on the platform by
// its path from the account's top level, so an ordinary change is no error.
#include "tests/scenarios/scenario_fixture.h"
#include "tests/support/case_name.h"

#include <fstream>
#include <functional>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

const char* const lookup_error = "le path distant semble etre different du path local";

class PrivateSpaceUpload;

struct UploadCase
{
    std::string name;
    std::function<void(PrivateSpaceUpload&)> change; // once "Work/notes.txt" is on both sides
    std::string content;                             // of "Work/notes.txt" then
};

void PrintTo(const UploadCase& c, std::ostream* os)
{
    *os << c.name;
}

class PrivateSpaceUpload : public ScenarioTest, public ::testing::WithParamInterface<UploadCase>
{
protected:
    PrivateSpaceUpload() { show_private_space(); }
};

TEST_P(PrivateSpaceUpload, ChangedFileIsFoundByItsPath)
{
    const UploadCase& c = GetParam();
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());
    local_file("notes.txt", "first words");
    ASSERT_TRUE(within(
        std::chrono::seconds(60), [this] { return on_platform("notes.txt", "first words"); },
        "the new file never reached the platform"));
    ASSERT_TRUE(wait_idle());

    c.change(*this);
    ASSERT_TRUE(within(
        std::chrono::seconds(60), [this, &c] { return on_platform("notes.txt", c.content); },
        "the change never reached the platform"));
    ASSERT_TRUE(wait_idle());
    expect_both_sides({{"notes.txt", ruvedtest::md5_hex(c.content)}});
    EXPECT_EQ(log.text().find(lookup_error), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Changes, PrivateSpaceUpload,
                         ::testing::Values(UploadCase{"Rewritten",
                                                      [](PrivateSpaceUpload& t) {
                                                          t.local_file("notes.txt", "second words");
                                                      },
                                                      "second words"},
                                           UploadCase{"Appended",
                                                      [](PrivateSpaceUpload& t) {
                                                          std::ofstream(t.local("notes.txt"), std::ios::app)
                                                              << ", more words";
                                                      },
                                                      "first words, more words"}),
                         ruvedtest::CaseName());

} // namespace

} // namespace RUVED_UNITY_ID
