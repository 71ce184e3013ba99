#pragma once

// A task whose folder cache holds one folder per sync type, on disk and in
// the folder-cache database, for the event filter and the canceler. The
// filter and the canceler queue into the process-wide coordinator, which
// the fixture empties for its task before and after each test.

#include "engine/EventManager.h"
#include "model/folders_manager.h"
#include "model/state_manager.h"
#include "storage/foldertree_registry.h"
#include "tests/engine/engine_fixture.h"

#include <boost/filesystem.hpp>
#include <cstdio>

namespace filtertest {

namespace fs = boost::filesystem;
using F = FolderInfoCustom;
using L = LocalEventEntity;
using V = std::vector<std::string>;

constexpr int task = 1;

// root (-1, Full)
//   full (10, Full): a.txt 101; fsub (11, Full): b.txt 111
//   partial (20, Partial): p.txt 201, q.txt 202; psub (21, PlaceHolder): r.txt 211
//   partial2 (25, Partial)   place (30, PlaceHolder)
//   nosync (40, NoSync): n.txt 401
//   filesonly (50, Files)    foldersonly (60, Folders)
//   shared (70, Full, stored under the shared root -2)
//   company (80, Full, stored under the company root -3)
//   top.txt 1
inline std::unique_ptr<FolderInfoCustom> sample_tree()
{
    using ruvedtest::add_file;
    using ruvedtest::new_folder;
    auto root = std::make_unique<FolderInfoCustom>();
    root->id = -1;
    root->sync_type = F::Full;
    add_file(root.get(), "top.txt", 1);
    F* full = new_folder(10, "full", root.get(), F::Full);
    add_file(full, "a.txt", 101);
    add_file(new_folder(11, "fsub", full, F::Full), "b.txt", 111);
    F* partial = new_folder(20, "partial", root.get(), F::Partial);
    add_file(partial, "p.txt", 201);
    add_file(partial, "q.txt", 202);
    add_file(new_folder(21, "psub", partial, F::PlaceHolder), "r.txt", 211);
    new_folder(25, "partial2", root.get(), F::Partial);
    new_folder(30, "place", root.get(), F::PlaceHolder);
    add_file(new_folder(40, "nosync", root.get(), F::NoSync), "n.txt", 401);
    new_folder(50, "filesonly", root.get(), F::Files);
    new_folder(60, "foldersonly", root.get(), F::Folders);
    new_folder(70, "shared", root.get(), F::Full);
    new_folder(80, "company", root.get(), F::Full);
    return root;
}

class FilterTest : public enginetest::EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        foldertree_registry::install();
        base = home.home() + "/task1";
        write_tree(sample_tree().get(), base);
        // Sync types are stored for folders the remote tree holds.
        ASSERT_TRUE(db->add_folder(sample_tree().get(), task, false, true, false));
        ASSERT_TRUE(db->add_folder(sample_tree().get(), task, true, true, false));
        folders = std::make_unique<ruvedtest::SqliteFile>(db->folders_cache_path());
        ASSERT_EQ(SQLITE_OK, folders->exec("UPDATE LocalFolders SET parent_id=-2 WHERE id=70;"
                                           "UPDATE LocalFolders SET parent_id=-3 WHERE id=80;"
                                           // A folder saved without a type takes its parent's.
                                           "DELETE FROM FolderRights WHERE folder_id=40;"));
        folders_manager::get_instance()->add_manager(task, base, sample_tree(), nullptr);
        state_manager::get_instance()->register_task(task, base);
        coordinator = EventManager::getInstance();
        empty_coordinator();
    }

    void TearDown() override
    {
        empty_coordinator();
        state_manager::get_instance()->unregister_task(task);
        folders_manager::get_instance()->remove_manager(task);
        folders.reset();
        EngineTest::TearDown();
    }

    void empty_coordinator()
    {
        coordinator->removeRemoteEventInTask(task);
        coordinator->removeLocalEventInTask(task);
        for (const local_ptr& counter : coordinator->counterEvents())
            coordinator->removeCounterEvent(*counter);
    }

    static void write_tree(const FolderInfoCustom* folder, const std::string& path)
    {
        fs::create_directories(path);
        for (const FileInfoCustom* file : folder->files)
            ruvedtest::write_file(path + "/" + file->name, file->name);
        for (const FolderInfoCustom* sub : folder->folders)
            write_tree(sub, path + "/" + sub->name);
    }

    std::string at(const std::string& relative) const
    {
        return relative.empty() ? base : base + "/" + relative;
    }

    // Stored selective-sync changes as "target|parent|type", oldest first.
    V changes() const { return folders->rows("SELECT target_id, parent_id, type FROM Changes ORDER BY id"); }

    // Queued remote events of the task as "type:target:parent".
    V queued_remote() const
    {
        V out;
        for (const remote_ptr& e : coordinator->remoteEvents())
            if (e->getTaskId() == task)
                out.push_back(std::to_string(e->getEventType()) + ":" + std::to_string(e->getTargetId()) +
                              ":" + std::to_string(e->getParentId()));
        return out;
    }

    int sync_change_events() const
    {
        int n = 0;
        for (const remote_ptr& e : coordinator->remoteEvents())
            if (e->getTaskId() == task && e->getEventType() == RemoteEventEntity::SyncTypeChanged)
                ++n;
        return n;
    }

    bool badged_error(const std::string& path) const
    {
        FileStatus::FileStatus state = FileStatus::NotComputed;
        LockType::LockType lock{};
        return state_manager::get_instance()->getState(task, path, state, lock) && state == FileStatus::Error;
    }

    static local_ptr local(L::EventType type, const std::string& path, const std::string& dest = "",
                           bool file = true)
    {
        local_ptr e(new L(L::Watcher));
        e->setTaskId(task);
        e->setEventType(type);
        e->setSourcePath(path);
        e->setDestPath(dest);
        e->setIsFile(file);
        return e;
    }

    static remote_ptr remote(int type, long long target, long long parent, bool fromChange = false)
    {
        remote_ptr e(new RemoteEventEntity(RemoteEventEntity::Platform));
        e->setEventId(7000 + target);
        e->setEventType(static_cast<RemoteEventEntity::EventType>(type));
        e->setTaskId(task);
        e->setTargetId(target);
        e->setParentId(parent);
        if (fromChange)
            e->setOptions(RemoteEventEntity::FromSyncChange);
        return e;
    }

    // The folder cache becomes a file that is no database; restore() puts
    // the real one back.
    void make_cache_unreadable()
    {
        const std::string path = db->folders_cache_path();
        ASSERT_EQ(0, std::rename(path.c_str(), (path + ".away").c_str()));
        ruvedtest::write_file(path, std::string(4096, 'x'));
    }
    void restore_cache()
    {
        const std::string path = db->folders_cache_path();
        ASSERT_EQ(0, std::rename((path + ".away").c_str(), path.c_str()));
    }

    std::string base;
    std::unique_ptr<ruvedtest::SqliteFile> folders;
    EventManager* coordinator = nullptr;
};

} // namespace filtertest
