/*
 * Saves folder trees built in memory with folderscachedb::add_folder, reads them back with
 * get_folder and checks that nothing was lost, reordered or added. The parameterised test runs one
 * tree against the local and the remote side and compares the two trees recursively. The two plain
 * tests look at the load alone: how tightly its vectors are sized, and which stored rows it has to
 * leave out. They work on the fixture's handle db_, and a tree must be saved under a task number
 * before it can be loaded under that number.
 */
#include "tests/storage/folderscache_fixture.h"

#include <QDateTime>

#include <string>

namespace RUVED_UNITY_ID {

namespace {

class FoldersCacheRoundTrip : public FoldersCacheTest, public ::testing::WithParamInterface<bool>
{
protected:
    // Node by node: the same ids, names, parents, sync types and dates, in the
    // same order.
    static void expect_same(const FolderInfoCustom& saved, const FolderInfoCustom& loaded,
                            const std::string& at, bool top = true)
    {
        EXPECT_EQ(saved.id, loaded.id) << at;
        EXPECT_EQ(saved.name, loaded.name) << at;
        EXPECT_EQ(saved.sync_type, loaded.sync_type) << at;
        // Both dates go through dualdate and are compared as text, so the check is on the string
        // form and not on how a node holds the date.
        EXPECT_EQ(dualdate(saved.modification).get_string(), dualdate(loaded.modification).get_string())
            << at;
        if (saved.creation.isValid()) { // a node without one is stored with the time of the save
            EXPECT_EQ(saved.creation, loaded.creation) << at;
        }
        // The starting node is exempt because a load gives it no parent, while the saved node may
        // sit inside a larger tree.
        if (!top) {
            ASSERT_NE(nullptr, loaded.parent) << at;
            EXPECT_EQ(saved.parent->id, loaded.parent->id) << at;
            EXPECT_EQ(saved.parent->id, loaded.parent_id) << at;
        }
        // ASSERT leaves this call on a size mismatch, so the loop below cannot index past the
        // shorter list.
        ASSERT_EQ(saved.files.size(), loaded.files.size()) << at;
        for (std::size_t i = 0; i < saved.files.size(); ++i) {
            const FileInfoCustom& a = *saved.files[i];
            const FileInfoCustom& b = *loaded.files[i];
            const std::string file_at = at + "/" + a.name;
            EXPECT_EQ(a.id, b.id) << file_at;
            EXPECT_EQ(a.name, b.name) << file_at;
            EXPECT_EQ(a.guid, b.guid) << file_at;
            EXPECT_EQ(a.size, b.size) << file_at;
            EXPECT_EQ(a.hash, b.hash) << file_at;
            EXPECT_EQ(dualdate(a.modification).get_string(), dualdate(b.modification).get_string())
                << file_at;
            if (a.creation.isValid()) {
                EXPECT_EQ(a.creation, b.creation) << file_at;
            }
            // Compares addresses: a loaded file must point at the loaded folder that holds it, not
            // merely carry the right id.
            EXPECT_EQ(&loaded, b.parent) << file_at;
            EXPECT_EQ(loaded.id, b.parent_id) << file_at;
        }
        ASSERT_EQ(saved.folders.size(), loaded.folders.size()) << at;
        for (std::size_t i = 0; i < saved.folders.size(); ++i) {
            EXPECT_EQ(&loaded, loaded.folders[i]->parent) << at;
            // Passing false turns the parent checks on, and the growing path names the node in a
            // failure, for example "/docs/zeta".
            expect_same(*saved.folders[i], *loaded.folders[i], at + "/" + saved.folders[i]->name, false);
        }
    }
};

TEST_P(FoldersCacheRoundTrip, TreeThroughTheDatabaseAndBack)
{
    const bool local = GetParam();
    // The 250 milliseconds make the comparison fail if the database keeps whole seconds.
    const QDateTime created(QDate(2023, 11, 2), QTime(8, 30, 15, 250), Qt::UTC);
    std::unique_ptr<FolderInfoCustom> root(folder(-1, "", nullptr, FolderInfoCustom::Full));
    root->creation = created;
    FolderInfoCustom* docs = folder(40, "docs", root.get(), FolderInfoCustom::Full);
    docs->modification = std::string("2024-01-02T03:04:05+00:00");
    docs->creation = created.addSecs(60);
    // The first word ends in a plain e followed by the combining accent U+0301. Composing the two
    // into one character on the way would change the bytes and fail the name check.
    FolderInfoCustom* partial = folder(41, "Caf\x65\xcc\x81 NFD", root.get(), FolderInfoCustom::Partial);
    FolderInfoCustom* placeholder = folder(42, "placeholder", partial, FolderInfoCustom::PlaceHolder);
    folder(43, "deeper", placeholder, FolderInfoCustom::PlaceHolder);
    // Sibling order differs from id order on purpose.
    folder(39, "zeta", docs, FolderInfoCustom::Full);
    // zeta (39) is added before alpha (38), so a load sorted by id or by name would swap them, and
    // expect_same pairs children by index.
    folder(38, "alpha", docs, FolderInfoCustom::Full);
    file(501, "a.txt", root.get(), "guid-501", 1)->creation = created.addSecs(1);
    file(503, "r\xc3\xa9sum\xc3\xa9.pdf", docs, "guid-503", 4096);
    // The size is above the 32-bit limit of 4294967295, and the empty guid must come back empty.
    // Id 502 follows 503 in docs, so file order is tested too.
    FileInfoCustom* big = file(502, "big.bin", docs, "", 5000000000ULL);
    big->hash = "ffffffffffffffffffffffffffffffff";
    big->modification = std::string("2025-06-30 23:59:59");
    big->creation = created.addDays(3);
    file(504, "inside.txt", placeholder, "guid-504", 12);

    // Sync types are kept for the platform's folders: a local tree finds them
    // through the remote rows of the same ids, as a mirrored tree does.
    ASSERT_TRUE(folderscachedb::add_folder(root.get(), 7, false, db_,
                                           folderscachedb::Transaction | folderscachedb::Replace));
    if (local) {
        ASSERT_TRUE(folderscachedb::add_folder(root.get(), 7, true, db_,
                                               folderscachedb::Transaction | folderscachedb::Replace));
    }
    // get_folder hands over a raw pointer that the caller has to delete, hence the unique_ptr.
    std::unique_ptr<FolderInfoCustom> loaded(folderscachedb::get_folder(-1, 7, local, db_));
    ASSERT_NE(nullptr, loaded);
    expect_same(*root, *loaded, "");

    // A folder inside the stored tree loads with its own subtree only.
    std::unique_ptr<FolderInfoCustom> inner(folderscachedb::get_folder(41, 7, local, db_));
    ASSERT_NE(nullptr, inner);
    // partial still has root as its parent while inner has none, so top keeps its default of true.
    // The expected content is 42 below 41, with 43 and inside.txt below 42.
    expect_same(*partial, *inner, "/partial");
}

INSTANTIATE_TEST_SUITE_P(Sides, FoldersCacheRoundTrip, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Local") : std::string("Remote");
                         });

// A loaded tree is held for the task's whole life: its lists take no more
// room than their entries.
TEST_F(FoldersCacheTest, WholeTreeLoadKeepsNoSpareRoomInItsLists)
{
    // The counts lie just past a power of two: a vector grown by doubling would end with room for
    // 8 folders instead of 5 and 64 files instead of 33.
    std::unique_ptr<FolderInfoCustom> root(folder(-1, "", nullptr, FolderInfoCustom::Full));
    for (int f = 0; f < 5; ++f) {
        FolderInfoCustom* sub = folder(100 + f, "d" + std::to_string(f), root.get(), FolderInfoCustom::Full);
        for (int i = 0; i < 33; ++i)
            file(1000 + 100 * f + i, "f" + std::to_string(i), sub, "guid-" + std::to_string(f * 100 + i), 1);
    }
    ASSERT_TRUE(folderscachedb::add_folder(root.get(), 5, false, db_, folderscachedb::Transaction));
    std::unique_ptr<FolderInfoCustom> loaded(folderscachedb::get_folder(-1, 5, false, db_));
    ASSERT_NE(nullptr, loaded);
    ASSERT_EQ(5u, loaded->folders.size());
    EXPECT_EQ(loaded->folders.size(), loaded->folders.capacity());
    for (const FolderInfoCustom* sub : loaded->folders) {
        EXPECT_EQ(33u, sub->files.size()) << sub->name;
        EXPECT_EQ(sub->files.size(), sub->files.capacity()) << sub->name;
    }
}

TEST_F(FoldersCacheTest, WholeTreeLoadLeavesOutRowsThatDoNotHangBelowTheTop)
{
    std::unique_ptr<FolderInfoCustom> root(folder(-1, "", nullptr, FolderInfoCustom::Full));
    folder(10, "kept", root.get(), FolderInfoCustom::Full);
    ASSERT_TRUE(folderscachedb::add_folder(root.get(), 3, false, db_, folderscachedb::Transaction));
    // Two rows pointing at each other, away from the root, and a row of
    // another task under the root's id.
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db_, "PRAGMA foreign_keys=OFF", nullptr, nullptr, nullptr));
    // Enforcement is off because loop-a names parent 21 before that row exists. File 900 hangs
    // inside the loop and folder 11 belongs to task 4, so a load of task 3 must skip all four
    // rows.
    ASSERT_EQ(SQLITE_OK,
              sqlite3_exec(db_,
                           "INSERT INTO RemoteFolders VALUES (3, 20, 'loop-a', 21, 0, ''); "
                           "INSERT INTO RemoteFolders VALUES (3, 21, 'loop-b', 20, 0, ''); "
                           "INSERT INTO RemoteFiles VALUES (3, 900, '', 'in-loop', 20, 1, '', 0, ''); "
                           "INSERT INTO RemoteFolders VALUES (4, 11, 'other-task', -1, 0, '');",
                           nullptr, nullptr, nullptr));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db_, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr));
    std::unique_ptr<FolderInfoCustom> loaded(folderscachedb::get_folder(-1, 3, false, db_));
    ASSERT_NE(nullptr, loaded);
    // Row 11 also has parent -1. A load that matched the parent id without the task would find two
    // folders here.
    ASSERT_EQ(1u, loaded->folders.size());
    EXPECT_EQ("kept", loaded->folders[0]->name);
    EXPECT_TRUE(loaded->folders[0]->folders.empty());
    EXPECT_TRUE(loaded->files.empty());
}

} // namespace

} // namespace RUVED_UNITY_ID
