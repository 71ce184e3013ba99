// The user renames one of the account's spaces at the task folder's top
// level. The platform keeps its spaces' names: the folder comes back under
// its own name with everything it holds, no empty twin is made beside the
// renamed one, and synchronisation goes on inside it.
#include "model/notsynced_items.h"
#include "tests/scenarios/scenario_fixture.h"
#include "tests/support/case_name.h"

#include <filesystem>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

struct SpaceCase
{
    std::string name;
    bool private_space;  // the account's own root at the top level, else inside the company space
    std::string renamed; // the space renamed: empty for the account's own root
};

void PrintTo(const SpaceCase& c, std::ostream* os)
{
    *os << c.name;
}

class SpaceRename : public ScenarioTest, public ::testing::WithParamInterface<SpaceCase>
{
protected:
    SpaceRename()
    {
        const auto account_root = account.roots.front();
        root_name = platform.tree().node(account_root)->name;
        const SpaceCase& c = GetParam();
        if (c.private_space)
            platform.tree().set_flags(account_root, 6);
        sync_folder = task_folder + (c.private_space ? "" : "/Espace entreprise") + "/" + root_name + "/Work";
        space = task_folder + "/" + (c.renamed.empty() ? root_name : c.renamed);
    }

    std::string root_name;
    std::string space; // the renamed folder
};

TEST_P(SpaceRename, FolderComesBackWithItsContent)
{
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());
    local_file("notes.txt", "first words");
    ASSERT_TRUE(within(
        std::chrono::seconds(60), [this] { return on_platform("notes.txt", "first words"); },
        "the new file never reached the platform"));
    ASSERT_TRUE(wait_idle());

    const std::string renamed = task_folder + "/mine";
    std::filesystem::rename(space, renamed);
    ASSERT_TRUE(within(
        std::chrono::seconds(60),
        [this, &renamed] {
            return !std::filesystem::exists(renamed) && std::filesystem::is_directory(space) &&
                   std::filesystem::exists(local("notes.txt"));
        },
        "the renamed space never came back under its own name"));
    ASSERT_TRUE(wait_idle());
    EXPECT_FALSE(std::filesystem::exists(renamed));
    EXPECT_EQ(platform.tree().node(account.roots.front())->name, root_name);
    // Told in the log, and nothing of it counted as left out.
    EXPECT_NE(log.text().find("[LclE] Dossier remis en place, \"" + space + "\""), std::string::npos)
        << log_tail();
    EXPECT_TRUE(notsynced_items::instance().counts().empty());
    // The platform keeps its spaces: the client never asks it to rename one.
    for (const auto& request : platform.requests())
        EXPECT_FALSE(request.method == "PUT" && request.target.rfind("/api/folder/", 0) == 0)
            << request.target;

    // Still synchronised where it is back.
    local_file("later.txt", "later words");
    ASSERT_TRUE(within(
        std::chrono::seconds(60), [this] { return on_platform("later.txt", "later words"); },
        "a file made after the rename never reached the platform"));
    ASSERT_TRUE(wait_idle());
    expect_both_sides({{"notes.txt", md5_hex("first words")}, {"later.txt", md5_hex("later words")}});
    EXPECT_FALSE(std::filesystem::exists(renamed));
}

INSTANTIATE_TEST_SUITE_P(Spaces, SpaceRename,
                         ::testing::Values(SpaceCase{"PrivateSpace", true, ""},
                                           SpaceCase{"CompanySpace", false, "Espace entreprise"},
                                           SpaceCase{"SharedSpace", false, "Partagé avec vous"}),
                         ruvedtest::CaseName());

} // namespace

} // namespace RUVED_UNITY_ID
