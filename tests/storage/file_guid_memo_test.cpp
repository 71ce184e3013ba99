// The guid of a file no row can name yet (above the largest id the file
// tables hold), or read with the file asked for before it, is answered
// without reading them: the same answers as a read of the file, after every
// road that writes file rows, with the file deleted or replaced, and while
// another thread writes.
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "storage/databasesynchronisation.h"
#include "storage/file_guid_memo.h"
#include "storage/folderscachedb.h"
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
#include <tuple>
#include <utility>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

namespace fs = std::filesystem;

FileInfoCustom file_of(long long id, const std::string& guid)
{
    FileInfoCustom file;
    file.id = id;
    file.name = "f" + std::to_string(id);
    file.parent_id = 10;
    file.guid = QString::fromStdString(guid);
    return file;
}

std::string guid_of(long long id)
{
    return "g" + std::to_string(id);
}

std::vector<cache_file_row> rows_of(long long id, const std::string& guid, bool local = false)
{
    std::vector<cache_file_row> rows;
    rows.push_back(cache_file_row::of(file_of(id, guid), 1, local));
    return rows;
}

class FileGuids : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::unique_ptr<FolderInfoCustom> root(ruvedtest::root_with_child(10, "A"));
        ASSERT_TRUE(facade()->add_folder(root.get(), 1, false, true, false));
        ASSERT_TRUE(facade()->add_folder(root.get(), 1, true, true, false));
        ASSERT_TRUE(facade()->write_queued_files(facade()->queue_files(rows_of(100, "g100"))));
        // Ids queued once raise the bound for the rest of the process: each
        // test's new files lie above every earlier test's.
        static long long last = 1000000000000LL;
        last += 1000000;
        fresh = last;
    }
    void TearDown() override { databasesynchronisation::dispose(); }

    static databasesynchronisation* facade() { return databasesynchronisation::get_instance(); }
    std::string path() const { return facade()->folders_cache_path(); }

    void delete_cache() const
    {
        for (const char* suffix : {"", "-wal", "-shm"})
            fs::remove(path() + suffix);
    }

    // Reads of a file table, on any connection of the process.
    ruvedtest::ProcessStatementCount file_table_reads{[](const std::string& text) {
        return text.rfind("SELECT", 0) == 0 && (text.find("RemoteFiles") != std::string::npos ||
                                                text.find("LocalFiles") != std::string::npos);
    }};
    ruvedtest::FakeHome home;
    long long fresh = 0; // above every id queued so far
};

// A first synchronisation asks for the guid of every file it downloads, none
// of which has a row: after one read of the bound, no statement per file,
// though each file's own row is written meanwhile.
TEST_F(FileGuids, NewFilesAreAnsweredWithoutAReadEach)
{
    file_table_reads.reset();
    ASSERT_EQ(facade()->getFileGuid(100, 1).toStdString(), "g100");
    ASSERT_GT(file_table_reads.count(), 0) << "the bound and the row, read";
    file_table_reads.reset();
    for (long long id = fresh; id < fresh + 200; ++id) {
        ASSERT_EQ(facade()->getFileGuid(id, 1).toStdString(), "");
        ASSERT_TRUE(facade()->write_queued_files(facade()->queue_files(rows_of(id, guid_of(id)))));
    }
    EXPECT_EQ(file_table_reads.count(), 0);
    EXPECT_EQ(facade()->getFileGuid(fresh + 100, 1).toStdString(), guid_of(fresh + 100));
    EXPECT_EQ(facade()->getFileGuid(100, 1).toStdString(), "g100");
    EXPECT_EQ(facade()->getFileGuid(100, 2).toStdString(), "") << "another task's file";
}

// Files asked for together (the one handled now and the next ones) are
// read in one transaction: the next ones' asks read nothing.
TEST_F(FileGuids, ComingFilesAreReadWithTheOneAsked)
{
    ASSERT_TRUE(facade()->write_queued_files(facade()->queue_files(rows_of(25, "g25"))));
    std::vector<std::pair<long long, int>> coming;
    for (long long id = 21; id <= 30; ++id)
        coming.emplace_back(id, 1);
    coming.emplace_back(25, 2);
    file_table_reads.reset();
    ASSERT_EQ(facade()->getFileGuid(20, 1, coming).toStdString(), "");
    ASSERT_GT(file_table_reads.count(), 0);
    file_table_reads.reset();
    for (long long id = 21; id <= 30; ++id)
        EXPECT_EQ(facade()->getFileGuid(id, 1).toStdString(), id == 25 ? "g25" : "") << id;
    EXPECT_EQ(facade()->getFileGuid(25, 2).toStdString(), "") << "another task's file";
    EXPECT_EQ(file_table_reads.count(), 0);
}

// A coming file whose row still waits in the queue during the read: once
// the row is written its guid is found, not the file's earlier answer.
TEST_F(FileGuids, AComingFileQueuedDuringTheReadIsFoundOnceWritten)
{
    const std::uint64_t ticket = facade()->queue_files(rows_of(40, "g40"));
    ASSERT_EQ(facade()->getFileGuid(39, 1, {{40, 1}}).toStdString(), "");
    ASSERT_TRUE(facade()->write_queued_files(ticket));
    EXPECT_EQ(facade()->getFileGuid(40, 1).toStdString(), "g40");
}

struct WriteCase
{
    std::string name;
    // Writes a row of the file with its guid (or leaves it queued).
    std::function<bool(databasesynchronisation*, long long id)> write;
};

void PrintTo(const WriteCase& c, std::ostream* out)
{
    *out << c.name;
}

// The file written is above the bound, or under it and read before with
// the file asked ahead of it.
class WriteRoads : public FileGuids, public ::testing::WithParamInterface<std::tuple<WriteCase, bool>>
{
};

// Whatever road wrote the row, its guid is the next answer.
TEST_P(WriteRoads, ARowWrittenAfterAnAnswerIsFound)
{
    const WriteCase& road = std::get<0>(GetParam());
    const bool under = std::get<1>(GetParam());
    const long long id = under ? 50 : fresh;
    if (under)
        ASSERT_EQ(facade()->getFileGuid(id - 1, 1, {{id, 1}, {id + 1, 1}}).toStdString(), "");
    else
        ASSERT_EQ(facade()->getFileGuid(id, 1).toStdString(), "") << "the bound is now known";
    ASSERT_TRUE(road.write(facade(), id));
    EXPECT_EQ(facade()->getFileGuid(id, 1).toStdString(), guid_of(id));
    EXPECT_EQ(facade()->getFileGuid(id + 1, 1).toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(
    EveryRoad, WriteRoads,
    ::testing::Combine(::testing::Values(WriteCase{"QueuedAndWritten",
                                                   [](databasesynchronisation* f, long long id) {
                                                       return f->write_queued_files(
                                                           f->queue_files(rows_of(id, guid_of(id))));
                                                   }},
                                         WriteCase{"StillQueued",
                                                   [](databasesynchronisation* f, long long id) {
                                                       return f->queue_files(rows_of(id, guid_of(id))) != 0;
                                                   }},
                                         WriteCase{"LeftToTheWriterThread",
                                                   [](databasesynchronisation* f, long long id) {
                                                       return f->hand_over_queued_files(
                                                           f->queue_files(rows_of(id, guid_of(id))));
                                                   }},
                                         WriteCase{"LocalRowOnly",
                                                   [](databasesynchronisation* f, long long id) {
                                                       return f->write_queued_files(
                                                           f->queue_files(rows_of(id, guid_of(id), true)));
                                                   }},
                                         WriteCase{"AddedWithoutReplacing",
                                                   [](databasesynchronisation* f, long long id) {
                                                       FileInfoCustom file = file_of(id, guid_of(id));
                                                       return f->add_file(&file, 1, false, false);
                                                   }},
                                         WriteCase{"AddedReplacing",
                                                   [](databasesynchronisation* f, long long id) {
                                                       FileInfoCustom file = file_of(id, guid_of(id));
                                                       return f->add_file(&file, 1, false, true);
                                                   }},
                                         WriteCase{"ModifiedToANewId",
                                                   [](databasesynchronisation* f, long long id) {
                                                       // The row of file 100 found by its name and folder
                                                       // takes the new id.
                                                       FileInfoCustom file = file_of(id, guid_of(id));
                                                       file.name = "f100";
                                                       return f->modify_file(&file, 1, false);
                                                   }},
                                         WriteCase{"SavedWithItsFolder",
                                                   [](databasesynchronisation* f, long long id) {
                                                       const std::unique_ptr<FolderInfoCustom> root(
                                                           ruvedtest::root_with_child(10, "A"));
                                                       FileInfoCustom* file = ruvedtest::add_file(
                                                           root->folders.front(), "new", id);
                                                       file->guid = QString::fromStdString(guid_of(id));
                                                       return f->add_folder(root.get(), 1, false, true,
                                                                            false);
                                                   }}),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<WriteCase, bool>>& info) {
        return std::get<0>(info.param).name + (std::get<1>(info.param) ? "ReadAhead" : "AboveTheBound");
    });

// The file deleted under the kept bound: no answer from it, and nothing
// creates a file.
TEST_F(FileGuids, ADeletedFileIsNotAnsweredFor)
{
    ASSERT_EQ(facade()->getFileGuid(fresh, 1).toStdString(), "");
    delete_cache();
    ruvedtest::DbLogWatch log;
    EXPECT_EQ(facade()->getFileGuid(fresh, 1).toStdString(), "");
    EXPECT_TRUE(log.contains(dblog::tr("TV2_OPEN_SQLITEFILE_ERROR", path())));
    EXPECT_FALSE(fs::exists(path()));
}

// Another file at the path: its rows answer, above the old bound too.
TEST_F(FileGuids, AReplacedFileAnswersWithItsOwnRows)
{
    ASSERT_EQ(facade()->getFileGuid(fresh, 1).toStdString(), "");
    delete_cache();
    ASSERT_TRUE(folderscachedb::init_folders_cache_db(path()));
    {
        const ruvedtest::SqliteFile other(path());
        ASSERT_EQ(SQLITE_OK, other.exec("INSERT INTO RemoteFolders (task_id, id, name) VALUES (1, -1, '');"
                                        "INSERT INTO RemoteFiles (task_id, id, guid, name, parent_id) "
                                        "VALUES (1, " +
                                        std::to_string(fresh) + ", 'other', 'f', -1)"));
    }
    EXPECT_EQ(facade()->getFileGuid(fresh, 1).toStdString(), "other");
}

// Rows written on one thread while another asks: once a write returned, its
// row is found, whatever bound the other thread read meanwhile.
TEST_F(FileGuids, AnswersFollowAWriterOnAnotherThread)
{
    std::atomic<bool> done{false};
    std::thread asker([&] {
        for (long long id = fresh + 500000; !done; ++id)
            facade()->getFileGuid(id, 1);
    });
    int missed = 0;
    for (long long id = fresh; id < fresh + 100; ++id) {
        FileInfoCustom file = file_of(id, guid_of(id));
        EXPECT_TRUE(facade()->add_file(&file, 1, false, false));
        if (facade()->getFileGuid(id, 1).toStdString() != guid_of(id))
            ++missed;
    }
    done = true;
    asker.join();
    EXPECT_EQ(missed, 0);
}

// The memo on its own ---------------------------------------------------

TEST(FileGuidMemo, ABoundReadBeforeAWriteEndedIsNotKept)
{
    file_guid_memo memo;
    const file_guid_memo::stamp_t before = memo.stamp();
    memo.forget(); // a write of file rows ended meanwhile
    memo.keep_bound(before, 1, 10);
    long long found = 0;
    EXPECT_FALSE(memo.bound(1, found));
    memo.keep_bound(memo.stamp(), 1, 10);
    ASSERT_TRUE(memo.bound(1, found));
    EXPECT_EQ(found, 10);
}

TEST(FileGuidMemo, AnswersBelongToOneOpening)
{
    file_guid_memo memo;
    memo.keep_bound(memo.stamp(), 1, 10);
    memo.keep(memo.stamp(), 1, {{5, 1, "g5"}});
    long long found = 0;
    QString guid;
    EXPECT_FALSE(memo.bound(2, found));
    EXPECT_FALSE(memo.find(2, 1, 5, guid));
    memo.keep_bound(memo.stamp(), 2, 20);
    EXPECT_FALSE(memo.bound(1, found)) << "the older opening's bound is gone";
    EXPECT_FALSE(memo.find(1, 1, 5, guid)) << "and its guids";
    ASSERT_TRUE(memo.bound(2, found));
    EXPECT_EQ(found, 20);
}

// Ids queued before or after the read, for this opening or another, are covered.
TEST(FileGuidMemo, QueuedIdsRaiseEveryBound)
{
    file_guid_memo memo;
    memo.raise(30);
    memo.keep_bound(memo.stamp(), 1, 10);
    long long found = 0;
    ASSERT_TRUE(memo.bound(1, found));
    EXPECT_EQ(found, 30);
    memo.raise(40);
    memo.raise(35);
    ASSERT_TRUE(memo.bound(1, found));
    EXPECT_EQ(found, 40);
    memo.forget();
    memo.keep_bound(memo.stamp(), 2, file_guid_memo::NO_ROW);
    ASSERT_TRUE(memo.bound(2, found));
    EXPECT_EQ(found, 40);
}

// A queued file's guid goes, in every task; guids read while a file was
// queued are not kept.
TEST(FileGuidMemo, AQueuedFileDropsItsGuid)
{
    file_guid_memo memo;
    memo.keep(memo.stamp(), 1, {{5, 1, ""}, {5, 2, "g5"}, {6, 1, "g6"}});
    QString guid;
    ASSERT_TRUE(memo.find(1, 2, 5, guid));
    EXPECT_EQ(guid, "g5");
    memo.raise(5);
    EXPECT_FALSE(memo.find(1, 1, 5, guid));
    EXPECT_FALSE(memo.find(1, 2, 5, guid));
    ASSERT_TRUE(memo.find(1, 1, 6, guid));
    const file_guid_memo::stamp_t before = memo.stamp();
    memo.raise(7);
    memo.keep(before, 1, {{8, 1, ""}});
    EXPECT_FALSE(memo.find(1, 1, 8, guid));
}

} // namespace

} // namespace RUVED_UNITY_ID
