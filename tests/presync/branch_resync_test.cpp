// A branch of a running task synchronised again through the folder caches
// with the presync pipeline's full synchronisation installed: real task
// folder, folderscache.db, badge registry and comparison; the platform's
// listing and the engine are doubles.

#include "MiscClasses/md5methods.h"
#include "model/branch_synchronizer.h"
#include "model/brindlecovelocks.h"
#include "model/rawevents.h"
#include "model/state_manager.h"
#include "presync/presync_branch_synchronizer.h"
#include "tests/storage/cache_scenario_fixture.h"
#include "tests/support/state_doubles.h"
#include "tests/support/tree_platform_double.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

using cachetest::file;
using cachetest::folder;

namespace {

constexpr long long docs = 40, old_txt = 41, new_txt = 42;

class BranchResync : public cachetest::BranchScenario
{
protected:
    void SetUp() override
    {
        BranchScenario::SetUp();
        ruvedtest::RecordingRefresher::install();
        branch_synchronizer_slot().install(std::make_shared<presync_branch_synchronizer>(apifunctions()));
    }
    static std::string md5_of(const std::string& content)
    {
        return md5methods::hash(content.data(), content.size());
    }

    ruvedtest::TreePlatformDouble platform_double_;
};

TEST_F(BranchResync, ABranchIsComparedWithThePlatformForReal)
{
    make_file("docs/old.txt", "old");
    make_file("docs/mine.txt", "mine");
    // The caches know the folder only.
    folder(docs, "docs", local_.get());
    folder(docs, "docs", remote_.get());
    start_task();
    std::unique_ptr<FolderInfoCustom> listing(folder(root_id, "Ruved", nullptr));
    FolderInfoCustom* listed_docs = folder(docs, "docs", listing.get());
    file(old_txt, "old.txt", listed_docs, md5_of("old"));
    file(new_txt, "new.txt", listed_docs, md5_of("new"));
    platform_double_.set_tree(root_id, std::move(listing));

    const branch_sync_result result =
        caches()->sync_branches(task, platform_double_, false, {docs}, "user-1", syncmode::TwoWays,
                                brinx::override_mode::OverrideAuto);
    const std::unique_ptr<std::list<raweventbase*>> events(result.events);
    std::vector<std::string> described;
    if (events)
        for (raweventbase* event : *events) {
            const auto* local = dynamic_cast<rawlocalevent*>(event);
            described.push_back(local ? std::to_string(local->type) + ":" + local->path : "other");
            delete event;
        }

    ASSERT_EQ(0, result.status);
    EXPECT_EQ(std::vector<std::string>{"0:" + at("docs/mine.txt")}, described);
    EXPECT_EQ(std::vector<std::string>{"remote:3:0:42:40:check"}, engine_->calls_starting("remote:"));
    // The file on both sides is in the local cache under its remote id; the
    // upload still to come is not.
    EXPECT_EQ((std::vector<std::string>{"41|old.txt|40"}), rows("LocalFiles"));
    EXPECT_EQ((std::vector<std::string>{"40|docs|100", "100|Ruved|<NULL>"}), rows("LocalFolders"));
    EXPECT_EQ((std::vector<std::string>{"41|old.txt|40", "42|new.txt|40"}), rows("RemoteFiles"));
    EXPECT_TRUE(
        state_manager::get_instance()->has_state(task, at("docs/mine.txt"), FileStatus::Synchronizing));
    EXPECT_TRUE(state_manager::get_instance()->has_state(task, at("docs/old.txt"), FileStatus::Ok));
    EXPECT_TRUE(on_disk("docs/mine.txt"));
}

} // namespace

} // namespace RUVED_UNITY_ID
