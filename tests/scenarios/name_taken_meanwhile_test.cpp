// Another member makes a file of the same name between the client's
// conflict check and its creation of the platform entry (the entry-first
// roads: an empty file, and a file in a folder whose id does not fit in the
// block-upload header). The platform then answers with their entry: theirs
// stays as they made it, and ours goes up beside it as a conflict copy.
#include "tests/scenarios/scenario_fixture.h"
#include "tests/support/case_name.h"

#include <atomic>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;
using ruvedtest::FaultStep;

constexpr std::uint64_t header_span = 0x100000000ull; // 2^32

struct TakenCase
{
    std::string name;
    std::string folder;
    std::string ours;
    bool large_folder; // the folder's id does not fit in 4 bytes
};

void PrintTo(const TakenCase& c, std::ostream* os)
{
    *os << c.name;
}

class NameTakenMeanwhile : public ScenarioTest, public ::testing::WithParamInterface<TakenCase>
{
};

TEST_P(NameTakenMeanwhile, TheirFileStaysAndOursGoesUpAsAConflictCopy)
{
    const TakenCase& c = GetParam();
    if (c.large_folder)
        platform.tree().set_next_id(header_span + 11);
    remote_folder(c.folder);
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());

    const std::string path = c.folder + "/plan.txt";
    std::atomic<bool> made{false};
    platform.script("POST", "/api/file",
                    {FaultStep::held([this, &made, &path] { made = remote_file(path, "their plan") != 0; })});
    local_file(path, c.ours);
    ASSERT_TRUE(wait_idle());
    ASSERT_TRUE(made);

    EXPECT_TRUE(on_platform(path, "their plan")) << log_tail();
    const std::optional<std::uint64_t> folder =
        platform.tree().child_named(static_cast<std::uint64_t>(work), c.folder);
    ASSERT_TRUE(folder);
    std::size_t ours_on_platform = 0;
    for (const ruvedtest::PlatformNode& node : platform.tree().children(*folder)) {
        if (node.name == "plan.txt")
            EXPECT_EQ(node.versions.size(), 1u) << "our content went up as their file's new version";
        else if (node.name.find("plan") == 0 && remote().at(c.folder + "/" + node.name) == md5_hex(c.ours))
            ++ours_on_platform;
    }
    EXPECT_EQ(ours_on_platform, 1u) << "our file, beside theirs\n" << difference(remote(), {});
    EXPECT_EQ(ruvedtest::read_file(local(path)), "their plan");
    EXPECT_TRUE(converged());
}

INSTANTIATE_TEST_SUITE_P(Roads, NameTakenMeanwhile,
                         ::testing::Values(TakenCase{"EmptyFile", "Docs", "", false},
                                           TakenCase{"WholeFileInALargeFolder", "Large", "our plan", true}),
                         ruvedtest::CaseName());

} // namespace

} // namespace RUVED_UNITY_ID
