// The task registry for the first full synchronisation tests, and where its
// deleted-elements report goes.
#include "engine/FullSyncManager.h"
#include "platform/desktop_folder.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/full_sync_tasks.h"

#include <QDir>

namespace enginetest {

// The task is built whole and handed to the singleton TaskManager, which outlives a single test,
// so a test that registers an id has to take it back with unregister_task().
void register_task(int id, const std::string& localPath, SyncDirection direction)
{
    SyncTask task;
    task.taskId = id;
    // Derived from the id so that tasks with different ids get different remote folders: task 7
    // gets 9007.
    task.remoteFolderId = 9000 + id;
    task.localPath = localPath;
    task.reinitDirection = direction;
    TaskManager::getInstance()->addTask(task);
}

void unregister_task(int id)
{
    TaskManager::getInstance()->deleteTask(id);
}

} // namespace enginetest

TEST(DeletedElementsReport, LivesOnTheDesktopWhenThereIsOne)
{
    ruvedtest::FakeHome home;
    // One-digit hour, minute, second, day and month show the padding: 9:05:07 on 2 March 2026
    // becomes 09_05_07__02032026.
    const QDateTime when(QDate(2026, 3, 2), QTime(9, 5, 7));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(home.home() + "/Desktop")));
    EXPECT_EQ(platform::desktop_directory(), home.home() + "/Desktop");
    EXPECT_EQ(deletedElementsReportName(when).toStdString(),
              home.home() + "/Desktop/Fichiers_supprimes_par_Brindlecove_Ruved_09_05_07__02032026.txt");
}

TEST(DeletedElementsReport, WithoutADesktopLivesInTheApplicationFolderNeverTheWorkingDirectory)
{
    ruvedtest::FakeHome home;
    const QDateTime when(QDate(2026, 3, 2), QTime(9, 5, 7));
    // No Desktop is made here. An empty answer is the precondition of the fallback path checked
    // next.
    ASSERT_EQ(platform::desktop_directory(), "");
    EXPECT_EQ(deletedElementsReportName(when).toStdString(),
              home.home() +
                  "/.Brindlecove Ruved/Fichiers_supprimes_par_Brindlecove_Ruved_09_05_07__02032026.txt");
}
