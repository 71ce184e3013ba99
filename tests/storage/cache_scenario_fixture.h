/*
 * Tests derive from one of the two fixtures, build a local and a remote tree, then call
 * start_task, which writes both to the database and moves them into folders_manager. From then on
 * the code under test reaches the recording engine through its service slot, and a test checks the
 * calls it recorded, the database rows, the disk or the log. The scripted platform keeps its own
 * folder table, so a folder it creates in one request is found by the next. The singletons and
 * slots are process-wide, so TearDown has to empty them before another test starts.
 */
#pragma once

// A running task of the folder caches on real ground: the task's folder in a
// temporary home, folderscache.db written through the database facade, the
// engine and the platform client replaced by recording doubles.

#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "model/branch_synchronizer.h"
#include "model/brindlecovelocks.h"
#include "model/cache_services.h"
#include "model/folders_manager.h"
#include "model/state_manager.h"
#include "model/state_services.h"
#include "resources/resources_init.h"
#include "storage/databasesynchronisation.h"
#include "storage/folderscache_store_bridge.h"
#include "storage/foldertree_registry.h"
#include "tests/support/folder_tree_builders.h"
#include "tests/support/sqlite_helpers.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cachetest {

// Records every call in order: "counter+:<path>", "counter-:<path>" (addition
// and deletion registered), "withdraw+:<path>", "withdraw-:<path>",
// "remote:<type>:<special>:<target>:<parent>:<check>",
// "priority:<type>:<target>:<parent>".
class RecordingEngine : public cache_engine_service
{
public:
    void add_counter_event(int, const std::string& path, counter_kind kind) override
    {
        // Two labels cover the kinds: addition gives "+", and whatever else the enum holds gives
        // "-".
        record((kind == addition ? "counter+:" : "counter-:") + path);
    }
    void remove_counter_event(int, const std::string& path, counter_kind kind) override
    {
        record((kind == addition ? "withdraw+:" : "withdraw-:") + path);
    }
    bool add_remote_event(const RemoteEventEntity& event, bool check) override
    {
        record("remote:" + std::to_string(event.getEventType()) + ":" +
               std::to_string(event.getSpecialType()) + ":" + std::to_string(event.getTargetId()) + ":" +
               std::to_string(event.getParentId()) + ":" + (check ? "check" : "nocheck"));
        // The event is accepted whatever the check flag says; the flag is only recorded, so a
        // refusal by the engine cannot be played with this double.
        return true;
    }
    void add_priority_remote_event(const RemoteEventEntity& event) override
    {
        record("priority:" + std::to_string(event.getEventType()) + ":" +
               std::to_string(event.getTargetId()) + ":" + std::to_string(event.getParentId()));
    }

    std::vector<std::string> calls() const
    {
        // The list is copied under the lock, so a test can walk the result while another thread is
        // still recording.
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    std::vector<std::string> calls_starting(const std::string& prefix) const
    {
        std::vector<std::string> out;
        // calls() has released the mutex by the time the loop runs. Locking here as well would
        // deadlock, since std::mutex is not recursive.
        for (const std::string& call : calls())
            if (call.compare(0, prefix.size(), prefix) == 0)
                out.push_back(call);
        return out;
    }

private:
    void record(std::string call)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// A scripted platform: folders it holds (by parent id and name), records it
// answers, and every request it was sent.
class ScriptedPlatform : public cache_platform
{
public:
    struct folder_record
    {
        long long id;
        long long parent_id;
        std::string name;
        bool can_read = true;
        bool can_write = true;
    };

    // A folder the platform holds.
    void hold_folder(long long id, long long parent_id, const std::string& name, bool can_write = true)
    {
        // An id already held is overwritten, and two folders may share a parent and a name. Read
        // access is always granted here; only write access can be refused.
        folders_[id] = folder_record{id, parent_id, name, true, can_write};
    }
    // A file record it answers for id.
    void hold_file(long long id, long long parent_id, const std::string& name)
    {
        files_[id] = std::make_pair(parent_id, name);
    }
    void fail_next_creation(int status) { creation_failure_ = status; }
    void answer_folder_status(int status) { folder_failure_ = status; }
    void answer_file_status(int status) { file_failure_ = status; }
    void answer_deletions(int folder_answer, int file_answer)
    {
        folder_deletion_ = folder_answer;
        file_deletion_ = file_answer;
    }

    answer<FolderInfoCustom> create_folders(const std::list<std::string>& names, long long parent_id,
                                            std::list<long long>& existing_ids) const override
    {
        // The request is noted before the failure check, so a refused creation still shows in
        // requests(). Names A and B under 100 give "create:100:A:B".
        std::string call = "create:" + std::to_string(parent_id);
        for (const std::string& name : names)
            call += ":" + name;
        requests_.push_back(call);
        answer<FolderInfoCustom> result;
        // Zero means no failure. A status set by fail_next_creation stays in force for later
        // requests too, until it is set back to 0.
        if (creation_failure_ != 0) {
            result.status = creation_failure_;
            return result;
        }
        FolderInfoCustom* previous = nullptr;
        long long parent = parent_id;
        // Each name is looked up under the folder found or made just before it. With folder 200
        // named A held under 100, the names A and B reuse 200, report it in existing_ids, and
        // create B as 9000 under 200.
        for (const std::string& name : names) {
            long long id = 0;
            // The scan does not stop at the first match, so among twins with the same parent and
            // name the highest id wins, the map being sorted by id.
            for (const auto& held : folders_)
                if (held.second.parent_id == parent && held.second.name == name)
                    id = held.first;
            if (id != 0) {
                existing_ids.push_back(id);
            } else {
                id = next_id_++;
                // Storing the new folder makes the same request idempotent: sent again, it finds
                // this id and reports it as existing.
                folders_[id] = folder_record{id, parent, name};
            }
            auto* node = new FolderInfoCustom();
            node->id = id;
            node->parent_id = parent;
            node->name = name;
            if (previous == nullptr) {
                // The result owns only the top node directly; deeper ones hang from their parent's
                // folders list. An empty list of names leaves the record null with status 0.
                result.record.reset(node);
            } else {
                node->parent = previous;
                previous->folders.push_back(node);
            }
            previous = node;
            parent = id;
        }
        result.status = 0;
        return result;
    }

    answer<FolderInfoCustom> get_folder(long long id, bool with_rights) const override
    {
        requests_.push_back("folder:" + std::to_string(id) + (with_rights ? ":rights" : ""));
        answer<FolderInfoCustom> result;
        const auto found = folders_.find(id);
        if (folder_failure_ != 0 || found == folders_.end()) {
            // A status set by the test wins over the lookup, even for a folder that is held.
            // Without one, an unknown id answers 1, and the record stays null in both cases.
            result.status = folder_failure_ != 0 ? folder_failure_ : 1;
            return result;
        }
        result.record = std::make_unique<FolderInfoCustom>();
        result.record->id = id;
        result.record->parent_id = found->second.parent_id;
        result.record->name = found->second.name;
        result.record->can_read = found->second.can_read;
        result.record->can_write = found->second.can_write;
        result.status = 0;
        return result;
    }

    answer<FileInfoCustom> get_file(long long id) const override
    {
        requests_.push_back("file:" + std::to_string(id));
        answer<FileInfoCustom> result;
        const auto found = files_.find(id);
        if (file_failure_ != 0 || found == files_.end()) {
            result.status = file_failure_ != 0 ? file_failure_ : 1;
            return result;
        }
        result.record = std::make_unique<FileInfoCustom>();
        result.record->id = id;
        result.record->parent_id = found->second.first;
        result.record->name = found->second.second;
        // Both dates are constants, so a test can compare stored dates exactly, whatever the clock
        // says.
        result.record->creation = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
        result.record->modification = dualdate(std::string("2024-01-02 03:04:05"));
        result.status = 0;
        return result;
    }

    int delete_folder(long long id) const override
    {
        requests_.push_back("delete-folder:" + std::to_string(id));
        // Deleting only notes the request and returns the scripted answer. The folder stays in the
        // table, so a later get_folder for the same id still finds it.
        return folder_deletion_;
    }
    int delete_file(long long id) const override
    {
        requests_.push_back("delete-file:" + std::to_string(id));
        return file_deletion_;
    }

    const std::vector<std::string>& requests() const { return requests_; }

private:
    // The interface methods are const, yet creating a folder must change this table, the request
    // list and the id counter, hence mutable on those three.
    mutable std::map<long long, folder_record> folders_;
    std::map<long long, std::pair<long long, std::string>> files_;
    mutable std::vector<std::string> requests_;
    // New folders count up from here. A test that holds a folder with an id of 9000 or above may
    // see it replaced by a created one.
    mutable long long next_id_ = 9000;
    int creation_failure_ = 0;
    int folder_failure_ = 0;
    int file_failure_ = 0;
    int folder_deletion_ = 0;
    int file_deletion_ = 1;
};

inline FolderInfoCustom* folder(long long id, const std::string& name, FolderInfoCustom* parent,
                                QFlags<FolderInfoCustom::SyncType> type = FolderInfoCustom::Full)
{
    return ruvedtest::new_folder(id, name, parent, type);
}

inline FileInfoCustom* file(long long id, const std::string& name, FolderInfoCustom* parent,
                            const std::string& hash = "0123456789abcdef0123456789abcdef")
{
    // The parent must not be null, because its id is read and the new node is appended to its
    // files. The node is allocated with new and reachable through the parent, so callers should
    // not delete the returned pointer.
    auto* f = new FileInfoCustom();
    f->id = id;
    f->name = name;
    f->size = 10;
    f->hash = hash;
    f->modification = dualdate(std::string("2024-03-05 14:07:09"));
    f->parent = parent;
    f->parent_id = parent->id;
    parent->files.push_back(f);
    return f;
}

class CacheScenario : public ::testing::Test
{
protected:
    static constexpr int task = 4;
    static constexpr long long root_id = 100;

    void SetUp() override
    {
        // home_ is a member and so exists before SetUp runs, which puts the temporary home in
        // place before the singletons below are first asked for.
        init_ruved_resources();
        internationalizationmanager::get_instance()->load_static_langs();
        base_ = home_.root() + "/Ruved";
        std::filesystem::create_directories(base_);
        ASSERT_TRUE(logger::get_instance()->set_logging_to_file(home_.root() + "/log.txt"));
        databasesynchronisation::get_instance();
        folderscache_store_bridge::install();
        foldertree_registry::install();
        // The fixture keeps its own shared reference, so a test can read the recorded calls
        // through engine_ while the slot serves the same object.
        engine_ = std::make_shared<RecordingEngine>();
        cache_engine_service_slot().install(engine_);
        // Both trees start as a bare root with the same id and name. Tests add folders and files
        // below them before start_task gives the trees away.
        local_.reset(folder(root_id, "Ruved", nullptr));
        remote_.reset(folder(root_id, "Ruved", nullptr));
    }

    void TearDown() override
    {
        // The managers go first, while the services in the slots and the database are still there;
        // the logger goes last. All of this happens before home_ is destroyed, so the files still
        // exist meanwhile.
        folders_manager::dispose();
        cache_engine_service_slot().install(nullptr);
        folders_cache_store_slot().install(nullptr);
        foldertreeservice_slot().install(nullptr);
        databasesynchronisation::dispose();
        logger::dispose();
    }

    // Saves both trees as they stand and hands them to the registry.
    void start_task()
    {
        // Saving must come first: register_task moves both trees out and leaves local_ and remote_
        // null, so there would be nothing left to save. For the same reason start_task works once
        // per test.
        save_trees();
        register_task();
    }
    void save_trees()
    {
        auto* facade = databasesynchronisation::get_instance();
        // The third argument tells the two trees apart, true for the local one and false for the
        // remote one. They share root id 100 and the task number.
        ASSERT_TRUE(facade->add_folder(local_.get(), task, true, true, false));
        ASSERT_TRUE(facade->add_folder(remote_.get(), task, false, true, false));
    }
    void register_task() { caches()->add_manager(task, base_, std::move(local_), std::move(remote_)); }

    static folders_manager* caches() { return folders_manager::get_instance(); }

    std::string at(const std::string& relative) const { return base_ + "/" + relative; }
    void make_dir(const std::string& relative) const { std::filesystem::create_directories(at(relative)); }
    void make_file(const std::string& relative, const std::string& content) const
    {
        // Missing parents are created first, so make_file("a/b/c.txt", ...) works without
        // make_dir("a/b").
        std::filesystem::create_directories(std::filesystem::path(at(relative)).parent_path());
        ruvedtest::write_file(at(relative), content);
    }
    bool on_disk(const std::string& relative) const { return std::filesystem::exists(at(relative)); }

    // Rows of a folder-cache table as "id|name|parent_id", by id.
    std::vector<std::string> rows(const std::string& table) const
    {
        // The table is read through a separate handle on the database file, so the rows are those
        // really written and not a state cached in memory. The table name is pasted into the query
        // and must be a plain identifier.
        ruvedtest::SqliteFile db(databasesynchronisation::get_instance()->folders_cache_path());
        return db.rows("SELECT id, name, parent_id FROM " + table +
                       " WHERE task_id = " + std::to_string(task) + " ORDER BY id");
    }
    std::string log_text()
    {
        // The logger is gone after this, so call it once the actions whose lines matter are
        // finished.
        logger::dispose(); // flushes every line
        return ruvedtest::read_file(home_.root() + "/log.txt");
    }

    // Declared first and therefore destroyed last, after the engine, the platform and any trees a
    // test did not hand over.
    ruvedtest::FakeHome home_;
    std::string base_;
    std::shared_ptr<RecordingEngine> engine_;
    ScriptedPlatform platform_;
    std::unique_ptr<FolderInfoCustom> local_;
    std::unique_ptr<FolderInfoCustom> remote_;
};

// The branch re-synchronisation of a running task: the task's badges are
// kept by the real state manager, and whatever synchronizer a test installs
// goes at the end.
class BranchScenario : public CacheScenario
{
protected:
    void SetUp() override
    {
        // The base has to run first, since it sets base_ and creates the directory registered on
        // the next line. This registers the task with the state manager only; the trees still need
        // start_task.
        CacheScenario::SetUp();
        state_manager::get_instance()->register_task(task, base_);
    }
    void TearDown() override
    {
        // The branch services and the state manager are released before the base fixture takes
        // away the folder managers, the database and the logger.
        branch_synchronizer_slot().install(nullptr);
        explorer_refresher::maker_slot().install(nullptr);
        brindlecovelocks::dispose();
        state_manager::dispose();
        CacheScenario::TearDown();
    }
};

} // namespace cachetest
