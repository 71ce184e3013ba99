// Created files of one folder reaching the client together take their
// platform records from one listing of the folder instead of a record read
// each, in a first synchronisation and while the client runs; a folder
// with fewer of them keeps the reads of its own files, and so does a folder
// already known to be large. Both sides end the same.
#include "tests/scenarios/scenario_fixture.h"

#include <string>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

class FolderListingScenario : public ScenarioTest
{
protected:
    // Record reads of single files ("/api/file/guid-..." or "/api/file/N"),
    // from request number `first` on.
    std::size_t record_reads(std::size_t first) const
    {
        const std::vector<ruvedtest::RecordedRequest> all = platform.requests();
        std::size_t count = 0;
        for (std::size_t i = first; i < all.size(); ++i) {
            const std::string& target = all[i].target;
            const std::string path = target.substr(0, target.find('?'));
            count += all[i].method == "GET" && path.rfind("/api/file/", 0) == 0 &&
                             path.find('/', std::string("/api/file/").size()) == std::string::npos
                         ? 1
                         : 0;
        }
        return count;
    }
    // Files added on the platform together in the folder, noted in `expected`.
    void add_files(int count, const std::string& folder, tree_snapshot& expected)
    {
        for (int i = 0; i < count; ++i) {
            const std::string name = folder + "/added" + std::to_string(i) + ".txt";
            const std::string content = "added on the platform " + std::to_string(i);
            remote_file(name, content);
            expected[name] = md5_hex(content);
        }
    }
    // Each expected file is on the disk with its content.
    void expect_on_disk(const tree_snapshot& expected) const
    {
        const tree_snapshot on_disk = disk();
        for (const auto& entry : expected) {
            const auto found = on_disk.find(entry.first);
            ASSERT_NE(found, on_disk.end()) << entry.first;
            EXPECT_EQ(found->second, entry.second) << entry.first;
        }
    }
    std::size_t listings_of(std::size_t first, std::uint64_t folder) const
    {
        const std::string prefix = "/api/folder/" + std::to_string(folder) + "?";
        const std::vector<ruvedtest::RecordedRequest> all = platform.requests();
        std::size_t count = 0;
        for (std::size_t i = first; i < all.size(); ++i)
            count += all[i].method == "GET" && all[i].target.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }
};

TEST_F(FolderListingScenario, FirstSyncOfAFullFolderListsItInsteadOfReadingEachRecord)
{
    tree_snapshot expected;
    make_files(true, "Full", 40, expected);
    make_files(true, "Pair", 2, expected);
    const std::uint64_t full = remote_id("Full");
    const std::size_t first = platform.requests().size();
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());
    for (const auto& entry : expected)
        EXPECT_EQ(disk().count(entry.first), 1u) << entry.first;
    EXPECT_TRUE(converged()) << log_tail();
    EXPECT_GE(listings_of(first, full), 1u);
    // The pair's two files are read one by one; a run slower than a
    // listing's life reads a few of the others too, never most of them.
    EXPECT_GE(record_reads(first), 2u);
    EXPECT_LT(record_reads(first), 2u + 40u / 4);
}

TEST_F(FolderListingScenario, FilesAddedTogetherOnThePlatformWhileTheClientRunsComeFromItsListing)
{
    remote_folder("Docs");
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());
    const std::uint64_t docs = remote_id("Docs");
    const std::size_t first = platform.requests().size();
    tree_snapshot expected;
    add_files(30, "Docs", expected);
    ASSERT_TRUE(wait_idle());
    expect_on_disk(expected);
    EXPECT_TRUE(converged()) << log_tail();
    EXPECT_GE(listings_of(first, docs), 1u);
    EXPECT_LT(record_reads(first), 30u / 4);
}

TEST_F(FolderListingScenario, FewFilesAddedToALargeFolderAreReadOneByOneWithoutListingIt)
{
    tree_snapshot expected;
    make_files(true, "Large", 1001, expected);
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());
    const std::uint64_t large = remote_id("Large");
    const std::size_t first = platform.requests().size();
    add_files(4, "Large", expected);
    ASSERT_TRUE(wait_idle());
    expect_on_disk(expected);
    EXPECT_TRUE(converged()) << log_tail();
    EXPECT_EQ(listings_of(first, large), 0u);
    EXPECT_EQ(record_reads(first), 4u);
}

} // namespace

} // namespace RUVED_UNITY_ID
