/*
 * Builds the surroundings for tests of the app-group server: task folders on disk, folder trees in
 * memory and in the database, file states, locks, and recorders for notifications and user
 * actions. SetUp() prepares them but starts no server, so a test can still change the state before
 * it calls start(). What the server passes to its actions is kept as text lines behind a mutex,
 * and posted notifications are read back through notes. TearDown() removes the server first and
 * then the shared services it was given to work with.
 */
#pragma once
// A program side served for real: task folders on disk, their folder cache,
// badge states and locks, and an app-group server whose monitor runs.
#include "ipc/appgroupserver.h"
#include "model/brindlecovelocks.h"
#include "model/folders_manager.h"
#include "model/state_manager.h"
#include "platform/paths.h"
#include "platform/recording_services.h"
#include "platform/services.h"
#include "storage/foldertree_registry.h"
#include "storage/statestore.h"
#include "tests/engine/engine_fixture.h"
#include "tests/ipc/appgroup_client.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>

namespace appgrouptest {

// Turns each call into one line that a test can compare: lock_event(1, true, "/t/a", true) becomes
// "1 file lock /t/a". The mutex lets calls arrive on another thread while the test is reading.
class recording_actions : public appgroup_actions
{
public:
    void lock_event(int task, bool is_file, const std::string& path, bool lock) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        events.push_back(std::to_string(task) + (is_file ? " file " : " folder ") +
                         (lock ? "lock " : "unlock ") + path);
    }
    void share_link(const QStringList& paths) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        events.push_back("share " + paths.join(",").toStdString());
    }
    void upload_link(const QString& path) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        events.push_back("upload " + path.toStdString());
    }
    // Returns a copy made under the lock, so the test can look through it while further events are
    // added.
    std::vector<std::string> seen()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return events;
    }
    std::mutex mutex;
    std::vector<std::string> events;
};

class AppGroupTest : public enginetest::EngineTest
{
protected:
    void SetUp() override
    {
        // Has to come first, as the steps below use home and db.
        EngineTest::SetUp();
        task1 = home.home() + "/task1";
        task2 = home.home() + "/task2";
        outside = home.home() + "/outside";
        // The second task gets only an empty folder: no tree, state or lock is set up for it here.
        for (const std::string& folder :
             {task1 + "/full", task1 + "/ph", task1 + "/virt", task1 + "/nosync", task2, outside})
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
        for (const char* name : {"/doc.txt", "/mine.txt", "/other.txt", "/unknown.txt"})
            ruvedtest::write_file(task1 + name, "x");
        ruvedtest::write_file(outside + "/secret.txt", "s");
        ::chmod((task1 + "/doc.txt").c_str(), 0664);
        ::chmod((outside + "/secret.txt").c_str(), 0664);
        // The link gives paths that lie inside the task by name but lead to the outside folder,
        // such as /link/secret.txt.
        ASSERT_EQ(::symlink(outside.c_str(), (task1 + "/link").c_str()), 0);

        // Kept so that TearDown() can put back whatever service was installed before this test.
        previousTrees = foldertreeservice_slot().get();
        foldertree_registry::install();
        // Each call of tree() builds a new tree, so the two arguments share no nodes.
        folders_manager::get_instance()->add_manager(1, task1, tree(), tree());
        auto cached = tree();
        ASSERT_TRUE(db->add_folder(cached.get(), 1, true, true, false));
        auto remote = tree();
        ASSERT_TRUE(db->add_folder(remote.get(), 1, false, true, false));
        // The sync types as the folder rights hold them.
        ASSERT_TRUE(db->setFolderSyncType(1, 11, FolderInfoCustom::Full));
        // The ids 11 to 14 and their types repeat those in tree(); change both places together, or
        // the database and the tree will disagree.
        ASSERT_TRUE(db->setFolderSyncType(1, 12, FolderInfoCustom::PlaceHolder));
        ASSERT_TRUE(db->setFolderSyncType(1, 13, FolderInfoCustom::Full | FolderInfoCustom::Virtual));
        ASSERT_TRUE(db->setFolderSyncType(1, 14, FolderInfoCustom::NoSync));

        install_database_state_store();
        state_manager* states = state_manager::get_instance();
        states->register_task(1, task1);
        // The three files cover no lock, an own lock and a foreign lock. unknown.txt is on disk
        // too, but has neither a state here nor an entry in tree().
        states->set_state(1, task1 + "/doc.txt", FileStatus::Ok, LockType::NoLock, false);
        states->set_state(1, task1 + "/mine.txt", FileStatus::Ok, LockType::LockedByMe, false);
        states->set_state(1, task1 + "/other.txt", FileStatus::Ok, LockType::LockedBySomeoneElse, false);
        // The same two locks are entered here as well, so that the lock list agrees with the
        // states set above.
        brindlecovelocks::get_instance()->lock(task1 + "/mine.txt", true, "", false);
        brindlecovelocks::get_instance()->lock(task1 + "/other.txt", false, "bob", false);

        // The test keeps its own pointer to the recorder handed to the services, which is how
        // posted_paths() can read it later.
        notes = std::make_shared<platform::recording_notifications>();
        platform::services().set_notifications(notes);
        actions = std::make_shared<recording_actions>();
    }

    void TearDown() override
    {
        // The server goes first, because its monitor may still be using the managers disposed of
        // below.
        server.reset();
        brindlecovelocks::dispose();
        state_manager::dispose();
        path_state_store_slot().install(nullptr);
        folders_manager::dispose();
        foldertreeservice_slot().install(previousTrees);
        platform::services().reset();
        EngineTest::TearDown();
    }

    // The task's root with its folders and files as the folder cache holds them.
    std::unique_ptr<FolderInfoCustom> tree()
    {
        // Only the root is returned. The folders and files are attached to it through its raw
        // pointer, so the root has to stay alive while they are in use.
        auto root = std::make_unique<FolderInfoCustom>();
        root->id = -1;
        root->sync_type = FolderInfoCustom::Full;
        ruvedtest::new_folder(11, "full", root.get(), FolderInfoCustom::Full);
        ruvedtest::new_folder(12, "ph", root.get(), FolderInfoCustom::PlaceHolder);
        ruvedtest::new_folder(13, "virt", root.get(), FolderInfoCustom::Full | FolderInfoCustom::Virtual);
        ruvedtest::new_folder(14, "nosync", root.get(), FolderInfoCustom::NoSync);
        ruvedtest::add_file(root.get(), "doc.txt", 21);
        ruvedtest::add_file(root.get(), "mine.txt", 22);
        ruvedtest::add_file(root.get(), "other.txt", 23);
        return root;
    }

    std::vector<syncjob> jobs() const
    {
        syncjob one;
        one.id = 1;
        one.local_folder = task1;
        syncjob two;
        two.id = 2;
        two.local_folder = task2;
        return {one, two};
    }

    // The server is kept in the fixture so that TearDown() can end it. If a test calls this twice,
    // the new server is constructed before the assignment destroys the former one.
    MacAppGroupServer& start(std::vector<syncjob> tasks)
    {
        server = std::make_unique<MacAppGroupServer>(actions);
        server->start(tasks);
        return *server;
    }
    MacAppGroupServer& start() { return start(jobs()); }

    std::string container() const { return platform::app_group_container(); }

    static std::string title(const char* key) { return internationalizationmanager::get(key).toStdString(); }
    // Builds one expected menu line, number, title and icon parted by bars. The title is looked up
    // by key, so the expectation follows the text the program has for it.
    static std::string entry(int id, const char* key, const char* icon)
    {
        return std::to_string(id) + "|" + title(key) + "|" + icon + "\n";
    }

    // lstat() reports on a link itself, not its target. The mask drops the file type and keeps the
    // permission bits, so a file set to 0664 gives 0664; -1 means that the path could not be read.
    int mode(const std::string& path) const
    {
        struct stat st = {};
        return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    }

    std::vector<std::string> posted_paths()
    {
        std::vector<std::string> out;
        for (const platform::notification& note : notes->posted())
            out.push_back(note.name + " " + note.payload);
        return out;
    }

    std::string task1, task2, outside;
    std::shared_ptr<foldertreeservice> previousTrees;
    std::shared_ptr<platform::recording_notifications> notes;
    std::shared_ptr<recording_actions> actions;
    std::unique_ptr<MacAppGroupServer> server;
};

} // namespace appgrouptest
