// Items the client leaves out of the synchronisation are counted with their
// reason for the status the user reads, while the platform stays as it was.
#include "model/notsynced_items.h"
#include "tests/scenarios/scenario_fixture.h"
#include "tests/support/case_name.h"

#include <filesystem>
#include <fstream>
#include <functional>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;
using why = notsynced_items::reason;

class LeftOutItems;

struct LeftOutCase
{
    std::string name;
    std::function<void(LeftOutItems&)> made; // on the disk, once the client is in sync
    why reason;
};

void PrintTo(const LeftOutCase& c, std::ostream* os)
{
    *os << c.name;
}

class LeftOutItems : public ScenarioTest, public ::testing::WithParamInterface<LeftOutCase>
{
public:
    // A file at `path` inside the task's folder (the platform's spaces).
    void task_file(const std::string& path) const { std::ofstream(task_folder + "/" + path) << "left out"; }
};

TEST_P(LeftOutItems, CountedWithTheirReason)
{
    const LeftOutCase& c = GetParam();
    notsynced_items::instance().clear();
    notsynced_items::instance().recheck = std::chrono::milliseconds(0);
    remote_file("kept.txt", "kept");
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());
    c.made(*this);
    const std::map<why, std::size_t> expected{{c.reason, 1}};
    EXPECT_TRUE(within(
        std::chrono::seconds(60), [&] { return notsynced_items::instance().counts() == expected; },
        "the item was not counted"));
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(notsynced_items::instance().counts(), expected) << "counted once settled";
    EXPECT_EQ(remote(), (tree_snapshot{{"kept.txt", ruvedtest::md5_hex("kept")}})) << "nothing was sent";
}

INSTANTIATE_TEST_SUITE_P(
    Items, LeftOutItems,
    ::testing::Values(
        LeftOutCase{"SymbolicLink",
                    [](LeftOutItems& t) { std::filesystem::create_symlink("kept.txt", t.local("link.txt")); },
                    why::symbolic_link},
        LeftOutCase{"FileAtTheTaskFoldersTop", [](LeftOutItems& t) { t.task_file("loose.txt"); },
                    why::outside_synchronised_folders},
        // A name the program never sends is no item left out, wherever it lies.
        LeftOutCase{"FileAtTheTopBesideANameNeverSent",
                    [](LeftOutItems& t) {
                        t.task_file("Thumbs.db");
                        t.task_file("loose.txt");
                    },
                    why::outside_synchronised_folders},
        LeftOutCase{"FileDirectlyInTheCompanySpace",
                    [](LeftOutItems& t) { t.task_file("Espace entreprise/loose.txt"); },
                    why::outside_synchronised_folders}),
    ruvedtest::CaseName());

// An item refused once and accepted later leaves the count at once, not at
// the next start.
class LeftOutThenAccepted;

struct AcceptedLaterCase
{
    std::string name;
    std::function<void(LeftOutThenAccepted&)> refused;  // once the client is in sync
    std::function<void(LeftOutThenAccepted&)> accepted; // what lets it go up
    std::string path;                                   // the item, in "Work"
    tree_snapshot platform;                             // in the end
};

void PrintTo(const AcceptedLaterCase& c, std::ostream* os)
{
    *os << c.name;
}

class LeftOutThenAccepted : public ScenarioTest, public ::testing::WithParamInterface<AcceptedLaterCase>
{
public:
    using ScenarioTest::wait_idle;
};

TEST_P(LeftOutThenAccepted, LeavesTheCount)
{
    const AcceptedLaterCase& c = GetParam();
    notsynced_items::instance().clear();
    notsynced_items::instance().recheck = std::chrono::milliseconds(0);
    remote_file("Report.txt", "theirs");
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());
    c.refused(*this);
    const std::map<why, std::size_t> counted{{why::case_twin, 1}};
    ASSERT_TRUE(within(
        std::chrono::seconds(60), [&] { return notsynced_items::instance().counts() == counted; },
        "the refused item was not counted"));
    ASSERT_TRUE(wait_idle());
    c.accepted(*this);
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(remote(), c.platform) << difference(remote(), c.platform);
    ASSERT_TRUE(std::filesystem::exists(local(c.path)));
    EXPECT_EQ(notsynced_items::instance().counts(), (std::map<why, std::size_t>{}));
}

INSTANTIATE_TEST_SUITE_P(
    Items, LeftOutThenAccepted,
    ::testing::Values(AcceptedLaterCase{"ACaseTwinWhoseTwinWasRemoved",
                                        [](LeftOutThenAccepted& t) { t.local_file("report.txt", "mine"); },
                                        [](LeftOutThenAccepted& t) {
                                            t.local_delete("Report.txt");
                                            ASSERT_TRUE(t.wait_idle());
                                            t.local_file("report.txt", "mine, saved again");
                                        },
                                        "report.txt",
                                        {{"report.txt", ruvedtest::md5_hex("mine, saved again")}}},
                      AcceptedLaterCase{
                          "AFolderCaseTwinWhoseTwinWasRemoved",
                          [](LeftOutThenAccepted& t) {
                              t.remote_folder("Docs");
                              ASSERT_TRUE(t.wait_idle());
                              t.local_folder("docs");
                          },
                          [](LeftOutThenAccepted& t) {
                              t.local_delete("Docs");
                              ASSERT_TRUE(t.wait_idle());
                              // Made again, as a user does who finds it missing.
                              t.local_delete("docs");
                              ASSERT_TRUE(t.wait_idle());
                              t.local_folder("docs");
                          },
                          "docs",
                          {{"Report.txt", ruvedtest::md5_hex("theirs")}, {"docs", folder_mark}}}),
    ruvedtest::CaseName());

} // namespace

} // namespace RUVED_UNITY_ID
