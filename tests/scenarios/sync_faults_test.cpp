// Both sides change the same part of the tree at nearly the same moment:
// nothing the user made or kept is lost, and the two trees end the same.
#include "engine/EventManager.h"
#include "tests/scenarios/scenario_fixture.h"
#include "tests/support/case_name.h"

#include <filesystem>
#include <functional>
#include <thread>

namespace {

using namespace scenariotest;

const tree_snapshot start_tree = {{"Docs", folder_mark},          {"Docs/report.txt", "report v1"},
                                  {"Docs/notes.txt", "notes v1"}, {"Photos", folder_mark},
                                  {"Photos/Trip", folder_mark},   {"Photos/Trip/day1.jpg", "day one"}};

class FaultScenario : public ScenarioTest
{
protected:
    void start_synchronised()
    {
        for (const auto& entry : start_tree) {
            if (entry.second == folder_mark)
                remote_folder(entry.first);
            else
                remote_file(entry.first, entry.second);
        }
        ASSERT_TRUE(start_client());
        ASSERT_TRUE(wait_idle());
        ASSERT_TRUE(converged());
    }

    // How many files of the disk hold that content.
    std::size_t on_disk(const std::string& content) const
    {
        const std::string digest = ruvedtest::md5_hex(content);
        std::size_t count = 0;
        for (const auto& entry : disk())
            count += entry.second == digest ? 1 : 0;
        return count;
    }
};

struct KeptCase
{
    std::string name;
    std::function<void(ScenarioTest&)> change;
    std::vector<std::string> kept; // contents found in some file afterwards
};

void PrintTo(const KeptCase& c, std::ostream* os)
{
    *os << c.name;
}

class KeptScenario : public FaultScenario, public ::testing::WithParamInterface<KeptCase>
{
};

TEST_P(KeptScenario, NothingIsLostAndBothSidesEndTheSame)
{
    const KeptCase& c = GetParam();
    start_synchronised();
    if (HasFatalFailure())
        return;
    c.change(*this);
    ASSERT_TRUE(wait_idle());
    for (const std::string& content : c.kept)
        EXPECT_GE(on_disk(content), 1u) << "lost: \"" << content << "\"";
    EXPECT_TRUE(converged());
}

INSTANTIATE_TEST_SUITE_P(SameMoment, KeptScenario,
                         ::testing::Values(
                             // The platform's newer version of the file keeps its folder there, and
                             // the folder comes back to the disk with it.
                             KeptCase{"FileEditedOnThePlatformInAFolderDeletedOnDisk",
                                      [](ScenarioTest& t) {
                                          t.local_delete("Photos");
                                          t.remote_write("Photos/Trip/day1.jpg", "day two");
                                      },
                                      {"day two"}}),
                         ruvedtest::CaseName());

} // namespace
