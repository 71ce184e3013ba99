/*
 * Sets up an executor under test together with a small folder tree that disk, fake platform,
 * folder cache and registered trees agree on. SetUp ties the executor to the coordinator, then a
 * test calls build() to create its entries; the ids handed out by the platform end up in ids,
 * where assertions can look them up. The remaining helpers make events for that tree and read back
 * what came of them: requests sent, lock badges and path ids on either side. TearDown undoes the
 * process-wide state so that the next test starts without it.
 */
#pragma once

// The local deletion, folder move and lock roads on real folders: a tree
// below "Work" that exists alike on disk, on the fake platform, in both
// trees of the task and in the folder cache.

#include "tests/engine/executor_road_fixture.h"

#include "MiscClasses/md5methods.h"
#include "MiscClasses/protection_scope.h"
#include "engine/executor_seams.h"
#include "model/brindlecovelocks.h"
#include "model/internal_locks.h"

#include <QDir>
#include <map>

namespace enginetest {

// The executor with the partial synchronisations it is asked for recorded
// (that road is built elsewhere).
class LocalOpsWorker : public BatchRecordingWorker
{
public:
    struct PartialSync
    {
        qint64 eventId;
        bool internal;
        qint64 folderId;
        int taskId;
        bool recursive;
    };
    std::vector<PartialSync> partialSyncs;

    // Starts nothing: the arguments are kept in call order for the test to compare, and the caller
    // gets false each time.
    bool makePartialSync(qint64 eventId, bool internal, qint64 folderId, int taskId, bool recursive) override
    {
        partialSyncs.push_back({eventId, internal, folderId, taskId, recursive});
        return false;
    }
};

class LocalOpsRoad : public ExecutorRoad
{
protected:
    void SetUp() override
    {
        ExecutorRoad::SetUp();
        // The base set-up has to come first, since the manager it leaves behind is handed over
        // here as a plain pointer.
        ops.setCoordinator(manager.get());
        protection_scope::add_task_folder(task, base);
        configurationmanager::get_instance()->set_auto_lock(false);
    }

    void TearDown() override
    {
        // These are process-wide, so a warning handler, lock or task folder left here would reach
        // the next test. Locks are released before their singleton is disposed of, and the base
        // fixture goes last.
        executor_seams::move_refused_warning_slot().install(nullptr);
        brindlecovelocks::get_instance()->unlock_all();
        brindlecovelocks::dispose();
        internal_locks::dispose();
        protection_scope::clear();
        ExecutorRoad::TearDown();
    }

    // The entries below Work, parents first: "A", "A/B", "A/B/f.txt" (a name
    // with a dot is a file, its content its own name). The task's trees are
    // registered again with them.
    void build(const std::vector<std::string>& entries)
    {
        folders_manager::get_instance()->remove_manager(task);
        auto local = std::make_unique<FolderInfoCustom>();
        local->id = -1;
        local->sync_type = FolderInfoCustom::Full;
        auto remote = std::make_unique<FolderInfoCustom>();
        remote->id = root;
        remote->sync_type = FolderInfoCustom::Full;
        // Maps a path below Work to its local and remote node; the empty key is Work itself, the
        // parent of top-level entries.
        std::map<std::string, std::pair<FolderInfoCustom*, FolderInfoCustom*>> folders;
        folders[""] = {ruvedtest::new_folder(workId, "Work", local.get(), FolderInfoCustom::Full),
                       ruvedtest::new_folder(workId, "Work", remote.get(), FolderInfoCustom::Full)};
        for (const std::string& entry : entries) {
            // "A/B/f.txt" splits into parent "A/B" and name "f.txt"; "A" has no slash, so its
            // parent is the empty key.
            const std::size_t slash = entry.rfind('/');
            const std::string parent = slash == std::string::npos ? "" : entry.substr(0, slash);
            const std::string name = slash == std::string::npos ? entry : entry.substr(slash + 1);
            // Throws std::out_of_range when the parent was not listed earlier, or was itself built
            // as a file.
            const auto nodes = folders.at(parent);
            const std::uint64_t parentId = static_cast<std::uint64_t>(nodes.first->id);
            const std::string path = base + "/Work/" + entry;
            if (name.find('.') == std::string::npos) {
                const long long id =
                    static_cast<long long>(platform.tree().add_folder(parentId, name, account.id));
                boost::filesystem::create_directories(path);
                folders[entry] = {ruvedtest::new_folder(id, name, nodes.first, FolderInfoCustom::Full),
                                  ruvedtest::new_folder(id, name, nodes.second, FolderInfoCustom::Full)};
                ids[entry] = id;
            } else {
                const long long id =
                    static_cast<long long>(platform.tree().add_file(parentId, name, name, account.id));
                // Disk, platform and both trees must describe the same bytes: "f.txt" holds those
                // five characters, and hash and size are taken from them.
                ruvedtest::write_file(path, name);
                const std::string md5 = md5methods::hash(name.data(), name.size());
                ruvedtest::add_file(nodes.first, name, id, md5, name.size());
                ruvedtest::add_file(nodes.second, name, id, md5, name.size());
                ids[entry] = id;
            }
        }
        // Saved before the trees are moved into the manager below, after which both pointers are
        // null. A failed assertion leaves only build(), so the trees stay unregistered while the
        // calling test goes on.
        ASSERT_TRUE(db->add_folder(remote.get(), task, false, true, false));
        ASSERT_TRUE(db->add_folder(local.get(), task, true, true, false));
        folders_manager::get_instance()->add_manager(task, base, std::move(local), std::move(remote));
    }

    std::string work(const std::string& relative) const { return base + "/Work/" + relative; }

    local_ptr localEvent(LocalEventEntity::EventType type, const std::string& path, bool file = false)
    {
        local_ptr e(new LocalEventEntity(LocalEventEntity::Watcher));
        e->setTaskId(task);
        e->setEventType(type);
        e->setSourcePath(path);
        e->setIsFile(file);
        return e;
    }

    // Requests of that method whose target starts with the prefix.
    std::size_t requestsOf(const std::string& method, const std::string& prefix) const
    {
        // A match at position 0 is a plain text prefix: "/a" also counts "/ab", and an empty
        // prefix counts every request of the method.
        std::size_t count = 0;
        for (const ruvedtest::RecordedRequest& request : platform.requests())
            if (request.method == method && request.target.rfind(prefix, 0) == 0)
                ++count;
        return count;
    }

    // The lock state of the path's badge; 0 without one.
    int lockBadge(const std::string& path)
    {
        FileStatus::FileStatus state = FileStatus::None;
        LockType::LockType lock = LockType::Unset;
        if (!state_manager::get_instance()->getState(task, path, state, lock))
            return 0;
        return static_cast<int>(lock);
    }

    // The file flag and its negation go in together, so a path is looked up as exactly one kind;
    // the last argument picks the local tree here and the remote one below.
    long long localPathId(const std::string& path, bool file)
    {
        return folders_manager::get_instance()->get_path_id(task, path, file, !file, false);
    }
    long long remotePathId(const std::string& path, bool file)
    {
        return folders_manager::get_instance()->get_path_id(task, path, file, !file, true);
    }

    // Keyed by the entry as given to build(), such as "A/B/f.txt"; Work has no key.
    std::map<std::string, long long> ids;
    LocalOpsWorker ops;
};

} // namespace enginetest
