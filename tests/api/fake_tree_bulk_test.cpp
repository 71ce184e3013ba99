// The fake platform's bulk loader: nodes placed below tree ids or earlier
// entries, taken names refused, and the result served by the listings.
#include "tests/api/api_fixture.h"

namespace apitest {
namespace RUVED_UNITY_ID {
namespace {

// An entry names its place in one of two ways. With parent_entry -1, `parent` is an id already in
// the tree; otherwise parent_entry is the zero-based index of an earlier entry in the same load
// and `parent` stays 0.
BulkNode bulk_folder(std::uint64_t parent, long long parent_entry, const std::string& name)
{
    BulkNode node;
    node.parent = parent;
    node.parent_entry = parent_entry;
    node.name = name;
    return node;
}

BulkNode bulk_file(long long parent_entry, const std::string& name, std::uint64_t size)
{
    BulkNode node = bulk_folder(0, parent_entry, name);
    node.folder = false;
    node.size = size;
    node.md5 = "00112233445566778899aabbccddeeff";
    return node;
}

TEST_F(PlatformTest, BulkLoadIsListedAndRefusesTakenNames)
{
    const std::uint64_t root = account.roots.front();
    platform.tree().add_folder(root, "existing", account.id);
    // Entries 0 to 3 are good: "bulk" goes below the root, "a.dat" and "inner" below entry 0,
    // "b.dat" below entry 2. The other four must be refused: entry 4 repeats the name of entry 1
    // in the same folder, entry 5 takes a name the root already holds, entry 6 points at entry 7,
    // which comes later, and entry 7 names an id the tree does not hold.
    const std::vector<BulkNode> entries{bulk_folder(root, -1, "bulk"), bulk_file(0, "a.dat", 12),
                                        bulk_folder(0, 0, "inner"),    bulk_file(2, "b.dat", 34),
                                        bulk_file(0, "a.dat", 1),      bulk_folder(root, -1, "existing"),
                                        bulk_folder(0, 7, "forward"),  bulk_folder(999999, -1, "lost")};
    // A refused entry keeps its slot as 0, so ids[i] belongs to entries[i].
    const std::vector<std::uint64_t> ids = platform.tree().add_bulk(entries, account.id);
    ASSERT_EQ(ids.size(), entries.size());
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NE(ids[i], 0u) << i;
    for (std::size_t i = 4; i < entries.size(); ++i)
        EXPECT_EQ(ids[i], 0u) << i;

    // Depth -1 brings the whole subtree, so the file inside "inner" is checked from this one
    // answer.
    const auto result = api->get_folder_infos(static_cast<long long>(ids[0]), -1, apifunctions::Minimal);
    const std::unique_ptr<FolderInfoCustom> tree(result.first);
    ASSERT_EQ(result.second, ApiResponse::Ok);
    ASSERT_EQ(tree->files.size(), 1u);
    EXPECT_EQ(tree->files[0]->name, "a.dat");
    // 12 is the size of entry 1; the refused second "a.dat" had size 1 and must not replace it.
    EXPECT_EQ(tree->files[0]->size, 12u);
    ASSERT_EQ(tree->folders.size(), 1u);
    ASSERT_EQ(tree->folders[0]->files.size(), 1u);
    EXPECT_EQ(tree->folders[0]->files[0]->name, "b.dat");
    EXPECT_EQ(tree->folders[0]->files[0]->hash, "00112233445566778899aabbccddeeff");
}

TEST_F(PlatformTest, BulkFileWithContentIsStoredAndDescribedByIt)
{
    // The size 999 and the fixed digest do not fit the 23-byte text, so the checks below show
    // which of the two the tree kept.
    BulkNode with_content = bulk_file(-1, "kept.dat", 999);
    with_content.parent = account.roots.front();
    with_content.content = std::string("stored by the bulk load");
    BulkNode without = bulk_file(-1, "listed-only.dat", 5);
    without.parent = account.roots.front();
    const std::vector<std::uint64_t> ids = platform.tree().add_bulk({with_content, without}, account.id);
    ASSERT_EQ(ids.size(), 2u);
    ASSERT_NE(ids[0], 0u);
    ASSERT_NE(ids[1], 0u);

    EXPECT_EQ(platform.tree().content(ids[0]), std::optional<std::string>("stored by the bulk load"));
    const std::optional<PlatformNode> stored = platform.tree().node(ids[0]);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 23u);
    EXPECT_EQ(stored->md5(), md5_hex("stored by the bulk load"));
    // The entry's own size and digest describe a file without content only.
    EXPECT_EQ(platform.tree().node(ids[1])->size(), 5u);
    EXPECT_FALSE(platform.tree().content(ids[1]));
}

} // namespace

} // namespace RUVED_UNITY_ID
} // namespace apitest
