// A save with Replace over a stored tree (the fixture's tree, saved twice):
// what each row ends as, whether the row takes a stored row's place or not.

#include "tests/storage/folderscache_fixture.h"
#include "tests/support/case_name.h"

#include <algorithm>
#include <functional>

namespace RUVED_UNITY_ID {

namespace {

// Detaches a node from its parent's list; the caller owns it afterwards.
template <typename Node> std::unique_ptr<Node> detach(node_list<Node>& list, long long id)
{
    const auto found = std::find_if(list.begin(), list.end(), [id](Node* n) { return n->id == id; });
    EXPECT_NE(found, list.end());
    std::unique_ptr<Node> node(*found);
    list.erase(found);
    return node;
}

template <typename Node>
void attach(std::unique_ptr<Node> node, node_list<Node>& list, FolderInfoCustom* parent)
{
    node->parent = parent;
    node->parent_id = parent->id;
    list.push_back(node.release());
}

FolderInfoCustom* child(FolderInfoCustom* folder, long long id)
{
    for (FolderInfoCustom* c : folder->folders) {
        if (c->id == id) {
            return c;
        }
    }
    ADD_FAILURE() << "no folder " << id;
    return folder;
}

struct ReplaceCase
{
    const char* name;
    // Changes the second tree and says which of its folders is saved.
    std::function<FolderInfoCustom*(FolderInfoCustom* root)> change;
    const char* folders; // "id:name:parent" of every folder row, by id
    const char* files;   // "id:name:parent" of every file row, by id
};

} // namespace

class ReplacingSaves : public FoldersCacheTest, public ::testing::WithParamInterface<ReplaceCase>
{
protected:
    std::string rows(const char* table)
    {
        return text_of(std::string("SELECT group_concat(row, ' ') FROM (SELECT id || ':' || name || ':' || "
                                   "ifnull(parent_id, '-') AS row FROM ") +
                       table + " WHERE task_id=1 ORDER BY id)");
    }
};

TEST_P(ReplacingSaves, RowsEndAsReplaceLeavesThem)
{
    const ReplaceCase& c = GetParam();
    std::unique_ptr<FolderInfoCustom> first = tree(FolderInfoCustom::Full);
    ASSERT_TRUE(folderscachedb::add_folder(first.get(), 1, false, db_,
                                           folderscachedb::Transaction | folderscachedb::Replace));
    std::unique_ptr<FolderInfoCustom> second = tree(FolderInfoCustom::Full);
    FolderInfoCustom* saved = c.change(second.get());
    ASSERT_TRUE(folderscachedb::add_folder(saved, 1, false, db_,
                                           folderscachedb::Transaction | folderscachedb::Replace));
    EXPECT_EQ(rows("RemoteFolders"), c.folders);
    EXPECT_EQ(rows("RemoteFiles"), c.files);
    // Sync types follow their folder rows (cascades included).
    EXPECT_EQ(scalar("SELECT count(*) FROM FolderRights r LEFT JOIN RemoteFolders f ON f.id=r.folder_id AND "
                     "f.task_id=r.task_id WHERE f.id IS NULL"),
              0);
}

INSTANTIATE_TEST_SUITE_P(
    FolderCache, ReplacingSaves,
    ::testing::Values(
        ReplaceCase{"SameTreeAgain", [](FolderInfoCustom* root) { return root; },
                    "-1::- 10:A:-1 11:A1:10 12:A11:11 20:B:-1", "100:root.txt:-1 101:a.txt:10 102:a1.txt:11"},
        ReplaceCase{"RenamedFile",
                    [](FolderInfoCustom* root) {
                        child(root, 10)->files[0]->name = "renamed.txt";
                        return root;
                    },
                    "-1::- 10:A:-1 11:A1:10 12:A11:11 20:B:-1",
                    "100:root.txt:-1 101:renamed.txt:10 102:a1.txt:11"},
        ReplaceCase{"FileMovedToAnotherFolder",
                    [](FolderInfoCustom* root) {
                        FolderInfoCustom* a1 = child(child(root, 10), 11);
                        FolderInfoCustom* b = child(root, 20);
                        attach(detach(a1->files, 102), b->files, b);
                        return root;
                    },
                    "-1::- 10:A:-1 11:A1:10 12:A11:11 20:B:-1", "100:root.txt:-1 101:a.txt:10 102:a1.txt:20"},
        ReplaceCase{"FolderLeftOutLosesItsSubTree",
                    [](FolderInfoCustom* root) {
                        detach(child(root, 10)->folders, 11);
                        return root;
                    },
                    "-1::- 10:A:-1 20:B:-1", "100:root.txt:-1 101:a.txt:10"},
        // Files of a folder are written after its sub-folders: the root's
        // copy of id 101 comes last and takes the row.
        ReplaceCase{"DuplicateFileIdLastWrittenWins",
                    [](FolderInfoCustom* root) {
                        auto dup = std::make_unique<FileInfoCustom>();
                        dup->id = 101;
                        dup->name = "dup.txt";
                        attach(std::move(dup), root->files, root);
                        return root;
                    },
                    "-1::- 10:A:-1 11:A1:10 12:A11:11 20:B:-1",
                    "100:root.txt:-1 101:dup.txt:-1 102:a1.txt:11"},
        ReplaceCase{"SubTreeSaveKeepsTheRest",
                    [](FolderInfoCustom* root) {
                        FolderInfoCustom* a = child(root, 10);
                        detach(a->folders, 11);
                        return a;
                    },
                    "-1::- 10:A:-1 20:B:-1", "100:root.txt:-1 101:a.txt:10"},
        // The stored rows of these ids lie outside the saved sub-tree, so they
        // are still there when the rows are written and get replaced.
        ReplaceCase{"FileMovedIntoTheSavedSubTree",
                    [](FolderInfoCustom* root) {
                        FolderInfoCustom* a = child(root, 10);
                        attach(detach(root->files, 100), a->files, a);
                        return a;
                    },
                    "-1::- 10:A:-1 11:A1:10 12:A11:11 20:B:-1", "100:root.txt:10 101:a.txt:10 102:a1.txt:11"},
        ReplaceCase{"FolderMovedIntoTheSavedSubTree",
                    [](FolderInfoCustom* root) {
                        FolderInfoCustom* a = child(root, 10);
                        attach(detach(root->folders, 20), a->folders, a);
                        return a;
                    },
                    "-1::- 10:A:-1 11:A1:10 12:A11:11 20:B:10",
                    "100:root.txt:-1 101:a.txt:10 102:a1.txt:11"}),
    ruvedtest::CaseName());

} // namespace RUVED_UNITY_ID
