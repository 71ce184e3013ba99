/*
 * Checks the registry of items left out of synchronisation, which holds one reason per path and
 * counts paths by reason. The tests record files that really exist in a temporary folder, since
 * counts() drops a path gone from the disk. The registry is one shared instance, so the fixture
 * empties it around each test.
 */
#include "model/notsynced_items.h"
#include "tools/localplatform/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace RUVED_UNITY_ID {

namespace {

using why = notsynced_items::reason;

class NotSyncedItems : public ::testing::Test
{
protected:
    NotSyncedItems()
    {
        // Clears what earlier tests left in the shared instance; the zero interval lets counts()
        // notice a removal made just before it. The destructor sets 30 seconds again for later
        // users.
        items.clear();
        items.recheck = std::chrono::milliseconds(0);
    }
    ~NotSyncedItems() override
    {
        items.clear();
        items.recheck = std::chrono::seconds(30);
    }
    std::string made(const std::string& name) const
    {
        // The unnamed stream closes at the end of this statement, so the file is on disk before
        // its path is returned.
        std::ofstream(dir.child(name)) << name;
        return dir.child(name);
    }

    notsynced_items& items = notsynced_items::instance();
    ruvedtest::TempDir dir;
};

TEST_F(NotSyncedItems, CountedByReason)
{
    items.record(made("a"), why::symbolic_link);
    items.record(made("b"), why::symbolic_link);
    items.record(made("c"), why::case_twin);
    // The same path and reason again: c still counts once.
    items.record(made("c"), why::case_twin);
    const std::map<why, std::size_t> expected{{why::symbolic_link, 2}, {why::case_twin, 1}};
    EXPECT_EQ(items.counts(), expected);
}

TEST_F(NotSyncedItems, AnItemRecordedAgainForAnotherReasonCountsOnce)
{
    const std::string twin = made("twin");
    items.record(twin, why::invalid_name);
    items.record(twin, why::case_twin);
    EXPECT_EQ(items.counts(), (std::map<why, std::size_t>{{why::case_twin, 1}}));
}

TEST_F(NotSyncedItems, ItemGoneFromTheDiskLeavesTheCount)
{
    const std::string kept = made("kept");
    const std::string removed = made("removed");
    items.record(kept, why::outside_synchronised_folders);
    items.record(removed, why::outside_synchronised_folders);
    std::filesystem::remove(removed);
    EXPECT_EQ(items.counts(), (std::map<why, std::size_t>{{why::outside_synchronised_folders, 1}}));
    // The file is still on disk, so only forget can take it out; a reason with no items left has
    // no entry in the map.
    items.forget(kept);
    EXPECT_TRUE(items.counts().empty());
}

TEST_F(NotSyncedItems, EveryReasonHasItsText)
{
    // "left out" stands for a reason without a text of its own. The list is written by hand, so a
    // new reason has to be added here to be checked.
    for (const why reason :
         {why::symbolic_link, why::invalid_name, why::case_twin, why::outside_synchronised_folders})
        EXPECT_STRNE(notsynced_items::text(reason), "left out");
}

} // namespace

} // namespace RUVED_UNITY_ID
