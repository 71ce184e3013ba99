// The folders' sync types the facade answers from what it read or wrote last:
// the same answers as a read of the file, after writes of every kind and with
// the file deleted or replaced, without a statement per repeated question.
#include "model/FolderInfoCustom.h"
#include "storage/databasesynchronisation.h"
#include "storage/folderscachedb.h"
#include "storage/synctype_memo.h"
#include "tests/support/dblog_watch.h"
#include "tests/support/folder_tree_builders.h"
#include "tests/support/sqlite_helpers.h"
#include "tests/support/temp_env.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace RUVED_UNITY_ID {

namespace {

namespace fs = std::filesystem;
using Types = QFlags<FolderInfoCustom::SyncType>;

class SyncTypeAnswers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::unique_ptr<FolderInfoCustom> root(ruvedtest::root_with_child(10, "A"));
        ASSERT_TRUE(facade()->add_folder(root.get(), 1, false, true, false));
        ASSERT_TRUE(facade()->add_folder(root.get(), 1, true, true, false));
        ASSERT_TRUE(facade()->setFolderSyncType(1, 10, FolderInfoCustom::Full));
    }
    void TearDown() override { databasesynchronisation::dispose(); }

    static databasesynchronisation* facade() { return databasesynchronisation::get_instance(); }
    std::string path() const { return facade()->folders_cache_path(); }

    // What a connection of its own reads in the file: the type, 0 without row.
    Types stored(long long folder) const
    {
        const std::vector<std::string> rows = ruvedtest::SqliteFile(path()).column(
            "SELECT sync_type FROM FolderRights WHERE task_id=1 AND folder_id=" + std::to_string(folder));
        return rows.empty() ? Types() : Types(std::stoi(rows.front()));
    }

    // The folder cache and its log go; with them every connection's file.
    void delete_cache() const
    {
        for (const char* suffix : {"", "-wal", "-shm"})
            fs::remove(path() + suffix);
    }

    // Statements naming FolderRights, on any connection of the process.
    ruvedtest::ProcessStatementCount rights_statements{
        [](const std::string& text) { return text.find("FolderRights") != std::string::npos; }};
    ruvedtest::FakeHome home;
};

// A first synchronisation asks for the parent's type and marks it for each
// file: after the first read the answers need no statement.
TEST_F(SyncTypeAnswers, AFolderAskedForEachOfItsFilesIsReadOnce)
{
    rights_statements.reset();
    for (int file = 0; file < 200; ++file) {
        ASSERT_EQ(facade()->getFolderSyncType(1, 10), Types(FolderInfoCustom::Full));
        ASSERT_TRUE(facade()->enableFolderSyncType(1, 10, FolderInfoCustom::Full));
    }
    EXPECT_EQ(rights_statements.count(), 1);
    EXPECT_EQ(stored(10), Types(FolderInfoCustom::Full));
}

// A folder without row is read every time; no row is an answer, not an
// error, so no statement dump reaches the log.
TEST_F(SyncTypeAnswers, AFolderWithoutRowIsReadEachTime)
{
    ruvedtest::DbLogWatch log;
    rights_statements.reset();
    EXPECT_EQ(facade()->getFolderSyncType(1, 99), Types());
    EXPECT_EQ(facade()->getFolderSyncType(1, 99), Types());
    EXPECT_EQ(rights_statements.count(), 2);
    EXPECT_FALSE(log.contains("SQL REQUEST"));
}

struct WriteCase
{
    std::string name;
    std::function<bool(databasesynchronisation*)> write;
    Types expected; // the folder's type afterwards (0: no row)
};

void PrintTo(const WriteCase& c, std::ostream* out)
{
    *out << c.name;
}

class WritePaths : public SyncTypeAnswers, public ::testing::WithParamInterface<WriteCase>
{
};

// Whatever changed the folder's row, the next answers are the file's.
TEST_P(WritePaths, TheNextAnswerIsTheFilesOwn)
{
    const WriteCase& c = GetParam();
    ASSERT_EQ(facade()->getFolderSyncType(1, 10), Types(FolderInfoCustom::Full));
    ASSERT_TRUE(facade()->enableFolderSyncType(1, 10, FolderInfoCustom::Full));
    EXPECT_TRUE(c.write(facade()));
    EXPECT_EQ(stored(10), c.expected);
    EXPECT_EQ(facade()->getFolderSyncType(1, 10), c.expected);
    // Marking the folder again writes what the row lacks, or finds it there.
    const bool marked = facade()->enableFolderSyncType(1, 10, FolderInfoCustom::Full);
    EXPECT_EQ(marked, c.expected != Types());
    if (marked) {
        EXPECT_EQ(stored(10), c.expected | FolderInfoCustom::Full);
        EXPECT_EQ(facade()->getFolderSyncType(1, 10), c.expected | FolderInfoCustom::Full);
    }
}

std::unique_ptr<FolderInfoCustom> tree_with_child_type(Types type)
{
    std::unique_ptr<FolderInfoCustom> root(ruvedtest::root_with_child(10, "A"));
    root->folders.front()->sync_type = type;
    return root;
}

INSTANTIATE_TEST_SUITE_P(
    EveryWay, WritePaths,
    ::testing::Values(WriteCase{"SetOneFolder",
                                [](databasesynchronisation* f) {
                                    return f->setFolderSyncType(1, 10, FolderInfoCustom::Partial);
                                },
                                Types(FolderInfoCustom::Partial)},
                      WriteCase{"SetAList",
                                [](databasesynchronisation* f) {
                                    FolderInfoCustom folder;
                                    folder.id = 10;
                                    return f->setFolderSyncType(1, QList<FolderInfoCustom*>{&folder},
                                                                FolderInfoCustom::Virtual);
                                },
                                Types(FolderInfoCustom::Virtual)},
                      WriteCase{"DisableBits",
                                [](databasesynchronisation* f) {
                                    return f->disableFolderSyncType(1, 10, FolderInfoCustom::Files);
                                },
                                Types(FolderInfoCustom::Full) & ~Types(FolderInfoCustom::Files)},
                      WriteCase{"EnableAnotherBit",
                                [](databasesynchronisation* f) {
                                    return f->enableFolderSyncType(1, 10, FolderInfoCustom::Virtual);
                                },
                                FolderInfoCustom::Full | FolderInfoCustom::Virtual},
                      WriteCase{"SaveTheTreeAgain",
                                [](databasesynchronisation* f) {
                                    const auto root = tree_with_child_type(FolderInfoCustom::Partial);
                                    return f->add_folder(root.get(), 1, false, true, false);
                                },
                                Types(FolderInfoCustom::Partial)},
                      WriteCase{"DeleteTheFolder",
                                [](databasesynchronisation* f) { return f->delete_folder(10, 1, false); },
                                Types()},
                      WriteCase{"RemoveTheTasksCaches",
                                [](databasesynchronisation* f) { return f->delete_caches_of_task(1); },
                                Types()},
                      WriteCase{"ResetTheCaches",
                                [](databasesynchronisation* f) {
                                    f->reset_statescache_and_folderscache();
                                    return true;
                                },
                                Types()}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

// The file deleted under the kept answer: the reads and the marking behave
// as with no file at all, and nothing creates one.
TEST_F(SyncTypeAnswers, ADeletedFileIsNotAnsweredFor)
{
    ASSERT_EQ(facade()->getFolderSyncType(1, 10), Types(FolderInfoCustom::Full));
    ASSERT_TRUE(facade()->enableFolderSyncType(1, 10, FolderInfoCustom::Full));
    delete_cache();
    ruvedtest::DbLogWatch log;
    EXPECT_EQ(facade()->getFolderSyncType(1, 10), Types());
    EXPECT_TRUE(log.contains("[CCH] Impossible de trouver la base de donnee pour getFolderSyncType."));
    EXPECT_FALSE(facade()->enableFolderSyncType(1, 10, FolderInfoCustom::Full));
    EXPECT_TRUE(log.contains("[CCH] Impossible de trouver la base de donnee pour enableFolderSyncType."));
    EXPECT_FALSE(fs::exists(path()));
}

// Another file at the path: its rows answer, not the ones read before.
TEST_F(SyncTypeAnswers, AReplacedFileAnswersWithItsOwnRows)
{
    ASSERT_EQ(facade()->getFolderSyncType(1, 10), Types(FolderInfoCustom::Full));
    ASSERT_TRUE(facade()->enableFolderSyncType(1, 10, FolderInfoCustom::Full));
    delete_cache();
    ASSERT_TRUE(folderscachedb::init_folders_cache_db(path()));
    {
        const ruvedtest::SqliteFile fresh(path());
        ASSERT_EQ(SQLITE_OK,
                  fresh.exec("INSERT INTO RemoteFolders (task_id, id, name) VALUES (1, -1, '');"
                             "INSERT INTO RemoteFolders (task_id, id, name, parent_id) VALUES (1, 10, "
                             "'A', -1);"
                             "INSERT INTO FolderRights VALUES (1, 10, " +
                             std::to_string(static_cast<int>(FolderInfoCustom::Partial)) + ")"));
    }
    EXPECT_EQ(facade()->getFolderSyncType(1, 10), Types(FolderInfoCustom::Partial));
    EXPECT_TRUE(facade()->enableFolderSyncType(1, 10, FolderInfoCustom::Full));
    EXPECT_EQ(stored(10), FolderInfoCustom::Partial | FolderInfoCustom::Full);
}

// Readers and a writer at once: once the writer is done, every answer is
// its last write.
TEST_F(SyncTypeAnswers, AnswersFollowAWriterOnAnotherThread)
{
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done)
            facade()->getFolderSyncType(1, 10);
    });
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(facade()->setFolderSyncType(
            1, 10, i % 2 ? FolderInfoCustom::Partial : FolderInfoCustom::Virtual));
    done = true;
    reader.join();
    EXPECT_EQ(facade()->getFolderSyncType(1, 10), Types(FolderInfoCustom::Partial));
    EXPECT_TRUE(facade()->enableFolderSyncType(1, 10, FolderInfoCustom::Partial));
    EXPECT_FALSE(facade()->getFolderSyncType(1, 10).testFlag(FolderInfoCustom::Virtual));
}

// The memo on its own ---------------------------------------------------

TEST(SyncTypeMemo, AnAnswerReadBeforeAWriteEndedIsNotKept)
{
    synctype_memo memo;
    const std::uint64_t before = memo.stamp();
    memo.forget(1, 20); // a write of another folder ended meanwhile
    memo.keep(before, 1, 1, 10, FolderInfoCustom::Full);
    Types type;
    EXPECT_FALSE(memo.find(1, 1, 10, type));
    memo.keep(memo.stamp(), 1, 1, 10, FolderInfoCustom::Full);
    EXPECT_TRUE(memo.find(1, 1, 10, type));
    EXPECT_EQ(type, Types(FolderInfoCustom::Full));
}

TEST(SyncTypeMemo, AnswersBelongToOneOpeningAndOneTask)
{
    synctype_memo memo;
    memo.keep(memo.stamp(), 1, 1, 10, FolderInfoCustom::Full);
    Types type;
    EXPECT_FALSE(memo.find(2, 1, 10, type)) << "another opening of the connection";
    EXPECT_FALSE(memo.find(1, 2, 10, type)) << "another task";
    memo.keep(memo.stamp(), 2, 1, 11, FolderInfoCustom::Partial);
    EXPECT_FALSE(memo.find(2, 1, 10, type)) << "the older opening's answers are gone";
    EXPECT_TRUE(memo.find(2, 1, 11, type));
}

TEST(SyncTypeMemo, ForgettingOneFolderKeepsTheOthers)
{
    synctype_memo memo;
    memo.keep(memo.stamp(), 1, 1, 10, FolderInfoCustom::Full);
    memo.keep(memo.stamp(), 1, 1, 11, FolderInfoCustom::Partial);
    memo.forget(1, 10);
    Types type;
    EXPECT_FALSE(memo.find(1, 1, 10, type));
    EXPECT_TRUE(memo.find(1, 1, 11, type));
    memo.forget_all();
    EXPECT_FALSE(memo.find(1, 1, 11, type));
}

} // namespace

} // namespace RUVED_UNITY_ID
