// The remote file rows without a local row of the same GUID in their task:
// what the start-up's comparison of the two caches queues for download.
#include "tests/storage/folderscache_fixture.h"

#include <QSet>
#include <algorithm>
#include <string>

namespace {

class MissingLocalFiles : public FoldersCacheTest
{
protected:
    void SetUp() override
    {
        FoldersCacheTest::SetUp();
        for (const int task : {1, 2})
            for (const char* table : {"LocalFolders", "RemoteFolders"})
                exec(std::string("INSERT INTO ") + table + " (task_id, id, name) VALUES (" +
                     std::to_string(task) + ", -1, '')");
    }

    void exec(const std::string& sql)
    {
        ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }

    // One file row under the task's root; an empty guid is stored as NULL.
    void add(const char* table, int task, long long id, const std::string& guid)
    {
        exec(std::string("INSERT INTO ") + table + " (task_id, id, guid, name, parent_id) VALUES (" +
             std::to_string(task) + ", " + std::to_string(id) + ", " +
             (guid.empty() ? std::string("NULL") : "'" + guid + "'") + ", 'f" + std::to_string(id) +
             "', -1)");
    }

    QList<long long> missing_ids()
    {
        QList<long long> ids;
        for (const QSharedPointer<FileInfoCustom>& file : folderscachedb::getMissingLocalFiles(db_))
            ids.append(file->id);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

TEST_F(MissingLocalFiles, RemoteRowsWithoutLocalRowOfTheirGuidInTheirTask)
{
    add("RemoteFiles", 1, 10, "g10"); // matched
    add("LocalFiles", 1, 99, "g10");  // by GUID, whatever the local id
    add("RemoteFiles", 1, 11, "g11"); // only another task holds it
    add("LocalFiles", 2, 11, "g11");
    add("RemoteFiles", 1, 12, "g12"); // held twice locally: found once, not missing
    add("LocalFiles", 1, 12, "g12");
    add("LocalFiles", 1, 13, "g12");
    add("RemoteFiles", 1, 14, ""); // a row without GUID matches nothing
    add("LocalFiles", 1, 14, "");
    add("RemoteFiles", 2, 15, "g15"); // plainly missing, in the other task
    add("RemoteFiles", 2, 11, "g11"); // matched in task 2

    EXPECT_EQ(missing_ids(), (QList<long long>{11, 14, 15}));
}

int count_steps(void* steps)
{
    ++*static_cast<long long*>(steps);
    return 0;
}

// The lookup must not scan the local rows once per remote row: with a few
// thousand rows that is millions of steps, and at 200,000 tracked files the
// start-up spent twenty minutes in it. SQLite's own instruction count is
// deterministic for a given plan.
TEST_F(MissingLocalFiles, WorkGrowsWithTheRowsNotWithTheirSquare)
{
    constexpr int rows = 3000;
    exec("BEGIN");
    for (int i = 0; i < rows; ++i) {
        add("RemoteFiles", 1, i, "g" + std::to_string(i));
        if (i != 7)
            add("LocalFiles", 1, i, "g" + std::to_string(i));
    }
    exec("COMMIT");

    long long steps = 0; // thousands of virtual machine instructions
    sqlite3_progress_handler(db_, 1000, count_steps, &steps);
    const QList<long long> missing = missing_ids();
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);

    EXPECT_EQ(missing, (QList<long long>{7}));
    // A scan per row costs rows * rows / 2 comparisons, thousands of steps
    // here; a lookup per row stays near a hundred.
    EXPECT_LT(steps, rows / 5) << "steps (x1000 instructions): " << steps;
}

} // namespace
