// A tree save writes exactly the rows its nodes hold: a full dump of the
// cache file (every table, every value with its storage class, in row order)
// against the rows the tree describes, on a fresh file and over stored rows
// that the save replaces.
#include "tests/storage/folderscache_fixture.h"

#include "tests/support/case_name.h"

#include <QDateTime>

#include <algorithm>
#include <string>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

constexpr int SAVE_TASK = 3;
constexpr long long CREATED_MS = 1700000000123LL;

// "table|value|value..." per row, tables by name, rows by rowid; each value
// as "<storage class>:<text>".
std::vector<std::string> dump(sqlite3* db)
{
    // An empty table adds nothing to the result, so a table the save must not touch shows up in
    // the dump as soon as it gets a row.
    std::vector<std::string> tables;
    {
        sqlite3_stmt* list = nullptr;
        sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name", -1, &list,
                           nullptr);
        while (sqlite3_step(list) == SQLITE_ROW)
            tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
        sqlite3_finalize(list);
    }
    std::vector<std::string> rows;
    for (const std::string& table : tables) {
        sqlite3_stmt* select = nullptr;
        const std::string sql = "SELECT * FROM \"" + table + "\" ORDER BY rowid";
        // A failed prepare leaves select null, so there is nothing to finalize. The marker row
        // makes the comparison fail instead of hiding the table.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr) != SQLITE_OK) {
            rows.push_back("unreadable " + table);
            continue;
        }
        while (sqlite3_step(select) == SQLITE_ROW) {
            std::string row = table;
            for (int i = 0; i < sqlite3_column_count(select); ++i) {
                // SQLite numbers its storage classes from 1 (integer) to 5 (null), so index 0 is a
                // filler.
                static const char* const kinds[] = {"?", "int", "real", "text", "blob", "null"};
                // The type is read before the text because sqlite3_column_text may convert the
                // value, after which the reported type is undefined.
                const int kind = sqlite3_column_type(select, i);
                const unsigned char* text = sqlite3_column_text(select, i);
                // NULL yields a null pointer and becomes "null:", while an empty string becomes
                // "text:", so the two stay distinct.
                row += std::string("|") + kinds[kind] + ":" +
                       (text != nullptr ? reinterpret_cast<const char*>(text) : "");
            }
            rows.push_back(row);
        }
        sqlite3_finalize(select);
    }
    return rows;
}

// The parent arrives with its storage class, since the root has NULL and the others an integer.
// The root gives "RemoteFolders|int:3|int:-1|text:|null:|int:1700000000123|text:2024-03-05
// 14:07:09".
std::string folder_row(long long id, const std::string& name, const std::string& parent)
{
    return "RemoteFolders|int:" + std::to_string(SAVE_TASK) + "|int:" + std::to_string(id) + "|text:" + name +
           "|" + parent + "|int:" + std::to_string(CREATED_MS) + "|text:2024-03-05 14:07:09";
}

// The hash and the modification date are literals here, and add_files sets neither, so they must
// match what the fixture's file() puts into a new node.
std::string file_row(long long id, const std::string& guid, const std::string& name, long long parent,
                     unsigned long long size)
{
    return "RemoteFiles|int:" + std::to_string(SAVE_TASK) + "|int:" + std::to_string(id) + "|text:" + guid +
           "|text:" + name + "|int:" + std::to_string(parent) + "|int:" + std::to_string(size) +
           "|text:0123456789abcdef0123456789abcdef|int:" + std::to_string(CREATED_MS) +
           "|text:2024-03-05 14:07:09";
}

// Full is 7 as a number, so the root's row is "FolderRights|int:3|int:-1|int:7".
std::string rights_row(long long id)
{
    return "FolderRights|int:" + std::to_string(SAVE_TASK) + "|int:" + std::to_string(id) + "|int:" +
           std::to_string(
               static_cast<unsigned int>(QFlags<FolderInfoCustom::SyncType>(FolderInfoCustom::Full)));
}

struct SaveRowsCase
{
    std::string name;
    bool stored_first; // rows of the same ids, other values, in the file before the save
};

// Builds the tree and the rows expected from it side by side, out of the same values. A change to
// a node in fixture() needs the same change in the row pushed next to it.
class FoldersCacheSaveRows : public FoldersCacheTest, public ::testing::WithParamInterface<SaveRowsCase>
{
protected:
    // root(-1) { D0..D9 { S { 50 files } 50 files } }: 21 folders, 1000
    // files; names with spaces, accents and quotes; some files without guid.
    // The rows a save of it writes, in the order it writes them.
    std::unique_ptr<FolderInfoCustom> fixture(std::vector<std::string>& folders,
                                              std::vector<std::string>& files,
                                              std::vector<std::string>& rights, const std::string& tag)
    {
        const QDateTime created = QDateTime::fromMSecsSinceEpoch(CREATED_MS, Qt::UTC);
        std::unique_ptr<FolderInfoCustom> root(folder(-1, "", nullptr, FolderInfoCustom::Full));
        root->creation = created;
        root->modification = std::string("2024-03-05 14:07:09");
        folders.push_back(folder_row(-1, "", "null:"));
        rights.push_back(rights_row(-1));
        long long next_file = 1000;
        // The first file gets id 1000, name "f1000 été 'x'.txt", no guid and size 3000; the second
        // is "f1001.bin" with guid "g1001" and size 3003. In a folder, 8 of the 50 names carry the
        // accents and quotes, and 10 files have no guid.
        const auto add_files = [&](FolderInfoCustom* parent) {
            for (int i = 0; i < 50; ++i) {
                const long long id = next_file++;
                const std::string name =
                    tag + "f" + std::to_string(id) + (i % 7 == 0 ? " été 'x'.txt" : ".bin");
                const std::string guid = i % 5 == 0 ? "" : "g" + std::to_string(id);
                FileInfoCustom* f = file(id, name, parent, guid, static_cast<unsigned long long>(id) * 3);
                f->creation = created;
                files.push_back(
                    file_row(id, guid, name, parent->id, static_cast<unsigned long long>(id) * 3));
            }
        };
        std::vector<std::string> folder_files;
        for (int d = 0; d < 10; ++d) {
            // The D folders take the even ids 10 to 28 and each S the odd id after its parent, so
            // the ids never meet.
            const long long id = 10 + d * 2;
            const std::string name = tag + "D" + std::to_string(d) + (d % 3 == 0 ? " dossier é" : "");
            FolderInfoCustom* top = folder(id, name, root.get(), FolderInfoCustom::Full);
            top->creation = created;
            top->modification = std::string("2024-03-05 14:07:09");
            folders.push_back(folder_row(id, name, "int:-1"));
            rights.push_back(rights_row(id));
            FolderInfoCustom* sub = folder(id + 1, tag + "S", top, FolderInfoCustom::Full);
            sub->creation = created;
            sub->modification = std::string("2024-03-05 14:07:09");
            folders.push_back(folder_row(id + 1, tag + "S", "int:" + std::to_string(id)));
            rights.push_back(rights_row(id + 1));
            // The files of S come before those of its parent because the save writes them in that
            // order: in D0, S gets ids 1000 to 1049 and D0 itself 1050 to 1099. Swapping the two
            // calls would hand the ids out the other way round.
            add_files(sub);
            add_files(top);
        }
        return root;
    }
};

const std::vector<SaveRowsCase> save_rows_cases = {
    {"FreshFile", false},
    {"OverStoredRows", true},
};

} // namespace

TEST_P(FoldersCacheSaveRows, DumpHoldsExactlyTheTreeRows)
{
    if (GetParam().stored_first) {
        std::vector<std::string> ignored_folders, ignored_files, ignored_rights;
        std::unique_ptr<FolderInfoCustom> old =
            fixture(ignored_folders, ignored_files, ignored_rights, "old-");
        // This tree has the same ids but "old-" in front of every name except the root's empty
        // one, so a row that survives the second save is visible in the dump.
        ASSERT_TRUE(folderscachedb::add_folder(old.get(), SAVE_TASK, false, db_,
                                               folderscachedb::Transaction | folderscachedb::Replace));
        ASSERT_EQ(scalar("SELECT count(*) FROM RemoteFiles"), 1000);
    }
    std::vector<std::string> folders, files, rights;
    std::unique_ptr<FolderInfoCustom> tree = fixture(folders, files, rights, "");
    // Replace is what lets the second case succeed, because the ids are already stored under this
    // task.
    ASSERT_TRUE(folderscachedb::add_folder(tree.get(), SAVE_TASK, false, db_,
                                           folderscachedb::Transaction | folderscachedb::Replace));

    // Tables by name: Changes, FolderRights, LocalFiles, LocalFolders,
    // RemoteFiles, RemoteFolders (and SQLite's own).
    std::vector<std::string> expected;
    // The blocks follow the table names in sorted order, with RemoteFiles before RemoteFolders.
    // Changes and the two Local tables contribute nothing, so a row in one of them breaks the
    // equality.
    expected.insert(expected.end(), rights.begin(), rights.end());
    expected.insert(expected.end(), files.begin(), files.end());
    expected.insert(expected.end(), folders.begin(), folders.end());
    std::vector<std::string> rows = dump(db_);
    // Finding the prefix at position 0 means the row comes from one of SQLite's internal tables,
    // whose content the tree does not describe.
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [](const std::string& row) { return row.rfind("sqlite_", 0) == 0; }),
               rows.end());
    // The count, 21 + 1000 + 21 = 1042, is checked apart so that a missing or extra row is
    // reported in short form before the long list comparison.
    EXPECT_EQ(rows.size(), expected.size());
    EXPECT_EQ(rows, expected);
}

INSTANTIATE_TEST_SUITE_P(Saves, FoldersCacheSaveRows, ::testing::ValuesIn(save_rows_cases),
                         ruvedtest::CaseName());

} // namespace RUVED_UNITY_ID
