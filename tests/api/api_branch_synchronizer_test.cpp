// The API side of the branch synchronizer: what the events still create
// leaves both trees.
#include "api/api_branch_synchronizer.h"
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "model/rawevents.h"
#include "tests/support/folder_tree_builders.h"

#include <gtest/gtest.h>

#include <memory>

namespace RUVED_UNITY_ID {

namespace {

// Only the removal is the API's; the comparison comes from the pipeline.
class PruningOnly : public api_branch_synchronizer
{
public:
    void synchronize(syncmode::syncmode, brinx::override_mode::override_mode, int, const std::string&, bool,
                     FolderInfoCustom*, FolderInfoCustom*, std::list<raweventbase*>*) override
    {
        ADD_FAILURE() << "not used by the removal";
    }
};

TEST(ApiBranchSynchronizer, AFileStillToDownloadLeavesBothTrees)
{
    auto local = std::make_unique<FolderInfoCustom>();
    auto remote = std::make_unique<FolderInfoCustom>();
    local->id = remote->id = 1;
    // The local copy of new.txt differs: it is downloaded again.
    FolderInfoCustom* local_docs = ruvedtest::add_folder(local.get(), "docs", 10);
    ruvedtest::add_file(local_docs, "kept.txt", 11);
    ruvedtest::add_file(local_docs, "new.txt", 12);
    FolderInfoCustom* remote_docs = ruvedtest::add_folder(remote.get(), "docs", 10);
    ruvedtest::add_file(remote_docs, "kept.txt", 11);
    ruvedtest::add_file(remote_docs, "new.txt", 12);
    rawremoteevent created;
    created.type = raweventtype::created_remote_file;
    created.target_id = 12;
    created.task_id = 3;

    PruningOnly synchronizer;
    synchronizer.remove_elements_existing_in_events("/base", local.get(), remote.get(), {&created});

    ASSERT_EQ(1u, remote_docs->files.size());
    EXPECT_EQ("kept.txt", remote_docs->files.front()->name);
    ASSERT_EQ(1u, local_docs->files.size());
    EXPECT_EQ("kept.txt", local_docs->files.front()->name);
}

} // namespace

} // namespace RUVED_UNITY_ID
