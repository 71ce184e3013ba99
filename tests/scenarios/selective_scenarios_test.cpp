// Selective synchronisation switched on one folder of the task, as the
// file manager's "stop synchronising" and "synchronise" ask for it (the
// folder itself only, then the whole folder): switched off, the folder's
// content leaves the disk and the platform keeps it; switched on again, its
// content comes back, with what the platform got meanwhile.
#include "model/SyncChange.h"
#include "tests/scenarios/scenario_fixture.h"

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

class SelectiveScenario : public ScenarioTest
{
protected:
    void start_synchronised()
    {
        remote_folder("Docs");
        remote_file("Docs/report.txt", "report v1");
        remote_folder("Photos");
        remote_file("Photos/cover.jpg", "cover");
        remote_folder("Photos/Trip");
        remote_file("Photos/Trip/day1.jpg", "day one");
        ASSERT_TRUE(start_client());
        ASSERT_TRUE(wait_idle());
        ASSERT_TRUE(converged());
    }

    void switch_folder(const std::string& path, FolderInfoCustom::SyncType type)
    {
        SyncChange::changeFoldersSyncType(QStringList{QString::fromStdString(local(path))}, type, task_id);
    }

    std::size_t deletions_sent() const
    {
        std::size_t count = 0;
        for (const RecordedRequest& request : platform.requests())
            count += request.method == "DELETE" ? 1 : 0;
        return count;
    }

    // The tree without the entries below a folder.
    static tree_snapshot emptied(const tree_snapshot& tree, const std::string& folder)
    {
        tree_snapshot out;
        for (const auto& entry : tree)
            if (entry.first.rfind(folder + "/", 0) != 0)
                out.insert(entry);
        return out;
    }
};

TEST_F(SelectiveScenario, ContentSwitchedOffLeavesTheDiskOnlyAndComesBackWhenSwitchedOn)
{
    start_synchronised();
    if (HasFatalFailure())
        return;
    const tree_snapshot whole = remote();
    const std::size_t deletions = deletions_sent();

    switch_folder("Photos", FolderInfoCustom::PlaceHolder);
    ASSERT_TRUE(wait_idle());
    const tree_snapshot kept = emptied(whole, "Photos");
    EXPECT_EQ(disk(), kept) << difference(disk(), kept);
    EXPECT_EQ(remote(), whole) << "the platform keeps the content:\n" << difference(remote(), whole);
    EXPECT_EQ(deletions_sent(), deletions) << "no deletion reaches the platform";
    EXPECT_EQ(cache(true), names_of(kept)) << "local cache:\n" << difference(cache(true), names_of(kept));
    EXPECT_EQ(databasesynchronisation::get_instance()->getFolderSyncType(task_id, remote_id("Photos")),
              QFlags<FolderInfoCustom::SyncType>(FolderInfoCustom::PlaceHolder));

    // A change on the platform inside the switched-off folder stays there.
    remote_file("Photos/Trip/day2.jpg", "day two");
    // The rest of the task still synchronises.
    local_file("Docs/notes.txt", "notes");
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(disk().count("Photos/Trip"), 0u) << difference(disk(), {});
    EXPECT_EQ(remote().count("Docs/notes.txt"), 1u);

    switch_folder("Photos", FolderInfoCustom::Full);
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(disk().count("Photos/Trip/day2.jpg"), 1u) << difference(disk(), remote());
    EXPECT_EQ(disk().count("Photos/cover.jpg"), 1u) << difference(disk(), remote());
    EXPECT_EQ(deletions_sent(), deletions);
    EXPECT_EQ(databasesynchronisation::get_instance()->getFolderSyncType(task_id, remote_id("Photos")),
              QFlags<FolderInfoCustom::SyncType>(FolderInfoCustom::Full));
    EXPECT_TRUE(converged());
}

} // namespace

} // namespace RUVED_UNITY_ID
