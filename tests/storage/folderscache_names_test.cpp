/*
 * Checks that the cache treats folder and file names as exact text. The first test saves a set of
 * confusable siblings on both sides and looks up each one by name and by path, expecting its own
 * id every time. The second gives a folder the names of table columns, once through a rename and
 * once through an update, and reads the stored text back.
 */
#include "tests/storage/folderscache_fixture.h"

namespace RUVED_UNITY_ID {

// Names that look like SQL, wildcards or other forms of the same letters are
// stored and compared as plain text.
class OddNames : public FoldersCacheTest
{
};

TEST_F(OddNames, EachNameFindsOnlyItselfAndLeavesItsSiblings)
{
    // Several entries would be confused by a loose comparison. As a LIKE pattern, 50%_x also
    // matches 500x; ignoring case would merge a"b with A"B; and normalising Unicode would merge
    // the two forms of É.
    const std::string names[] = {
        "name", "id",  "a\"b", "50%_x", "\xC3\x89" /* É NFC */, "E\xCC\x81" /* É NFD */, "it's a \"name\"",
        "500x", "A\"B"};
    const int count = static_cast<int>(sizeof(names) / sizeof(names[0]));
    std::unique_ptr<FolderInfoCustom> root(folder(-1, "", nullptr, FolderInfoCustom::Full));
    for (int i = 0; i < count; ++i) {
        // The id shows which node was found. For index 3, the folder is 103, the file inside it
        // 1003 and the file of the same name beside it 2003.
        FolderInfoCustom* f = folder(100 + i, names[i], root.get());
        file(1000 + i, names[i], f);
        file(2000 + i, names[i], root.get());
    }
    ASSERT_TRUE(folderscachedb::add_folder(root.get(), 1, true, db_, folderscachedb::Transaction));
    ASSERT_TRUE(folderscachedb::add_folder(root.get(), 1, false, db_, folderscachedb::Transaction));

    std::unique_ptr<FolderInfoCustom> loaded(folderscachedb::get_folder(-1, 1, true, db_));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(static_cast<int>(loaded->folders.size()), count);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(names[i]);
        const QString name = QString::fromStdString(names[i]);
        EXPECT_EQ(loaded->folders[i]->name, names[i]);
        EXPECT_EQ(loaded->files[i]->name, names[i]);
        EXPECT_EQ(folderscachedb::getFolderId(1, name, db_), 100 + i);
        std::unique_ptr<FolderInfoCustom> f(folderscachedb::getFolder(name, 1, false, db_));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->id, 100 + i);
        std::unique_ptr<FileInfoCustom> inner(folderscachedb::getFile(name + "/" + name, 1, true, db_));
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(inner->id, 1000 + i);
        std::unique_ptr<FileInfoCustom> top(folderscachedb::getFile(name, 1, true, db_));
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->id, 2000 + i);
    }
}

TEST_F(OddNames, RenamingToAColumnNameStoresTheText)
{
    save_root(1, true);
    std::unique_ptr<FolderInfoCustom> f(folder(42, "before", nullptr));
    f->parent_id = -1;
    ASSERT_TRUE(folderscachedb::add_folder(f.get(), 1, true, db_, folderscachedb::Transaction));
    // SQLite reads a double-quoted "id" as the column, so a name quoted that way would store 42
    // here, and "parent_id" below would store -1.
    ASSERT_TRUE(folderscachedb::rename_folder(1, 42, "id", true, db_));
    EXPECT_EQ(text_of("SELECT name FROM LocalFolders WHERE id=42"), "id");
    f->name = "parent_id";
    ASSERT_TRUE(folderscachedb::updateFolder(f.get(), 1, true, db_));
    EXPECT_EQ(text_of("SELECT name FROM LocalFolders WHERE id=42"), "parent_id");
    EXPECT_EQ(folderscachedb::getFolderId(1, "parent_id", db_), 42);
}

} // namespace RUVED_UNITY_ID
