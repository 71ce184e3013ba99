/*
 * Gives a comparison test real files to work on and turns what the pass produces into plain
 * strings to compare. A test lays out files with write, takes local_listing as the local tree,
 * passes events to the pass as its output list, then reads raw, downloads and tree. The
 * constructor installs a state store and a refresher in process-wide slots and registers the task,
 * and the destructor takes these away again, so only one Workspace may exist at a time. It owns
 * the raw events collected in the list.
 */
#pragma once

// One comparison's surroundings on real ground: a task folder in a temporary
// home, the engine double that records the download events, the real badge
// registry (over an in-memory store) and the caller's raw-event list.

#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/md5methods.h"
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "model/local_listing.h"
#include "model/rawevents.h"
#include "model/state_manager.h"
#include "tests/support/folder_tree_builders.h"
#include "tests/support/recording_sync_engine.h"
#include "tests/support/state_doubles.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace fullsynctest {

constexpr int task = 7;

inline std::string md5_of(const std::string& content)
{
    return md5methods::hash(content.data(), content.size());
}

class Workspace
{
public:
    // base is built from home, which works because home is declared before it. The store and the
    // refresher are in place before state_manager is first used here.
    Workspace() : base(home.root() + "/Task"), store(std::make_shared<ruvedtest::RecordingStateStore>())
    {
        std::filesystem::create_directories(base);
        path_state_store_slot().install(store);
        ruvedtest::RecordingRefresher::install();
        state_manager::get_instance()->register_task(task, base);
    }
    // state_manager goes before the store and the refresher are taken out of their slots.
    ~Workspace()
    {
        clear_events();
        state_manager::dispose();
        path_state_store_slot().install(nullptr);
        explorer_refresher::maker_slot().install(nullptr);
    }
    // A copy would delete the same raw events a second time.
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    std::string at(const std::string& relative) const
    {
        return relative.empty() ? base : base + "/" + relative;
    }
    void write(const std::string& relative, const std::string& content) const
    {
        // Parents are made as needed, so a nested path needs no separate step.
        std::filesystem::create_directories(std::filesystem::path(at(relative)).parent_path());
        ruvedtest::write_file(at(relative), content);
    }
    // Links count as present, whatever they point at.
    bool on_disk(const std::string& relative) const
    {
        return std::filesystem::exists(std::filesystem::symlink_status(at(relative)));
    }
    std::unique_ptr<FolderInfoCustom> local_listing() const
    {
        return std::unique_ptr<FolderInfoCustom>(local_listing::get_folder_infos(base));
    }

    // "created:<relative path>", "deleted:<relative path>", in order.
    std::vector<std::string> raw() const
    {
        std::vector<std::string> out;
        for (raweventbase* event : events) {
            const auto* local = dynamic_cast<const rawlocalevent*>(event);
            if (local == nullptr || local->task_id != task) {
                out.push_back("unexpected event");
                continue;
            }
            // Skips base and the slash: with base "/h/Task", "/h/Task/a.txt" is cut at 8 and gives
            // "a.txt". The min keeps substr from throwing when the path is shorter than base.
            const std::string relative =
                local->path == base ? std::string()
                                    : local->path.substr(std::min(local->path.size(), base.size() + 1));
            const char* kind = local->type == raweventtype::created_local   ? "created:"
                               : local->type == raweventtype::deleted_local ? "deleted:"
                                                                            : "other:";
            out.push_back(kind + relative);
        }
        return out;
    }
    // "file:<target>@<parent>", "folder:<target>@<parent>", in order; any
    // event not of the initial comparison's form shows as such.
    std::vector<std::string> downloads() const
    {
        std::vector<std::string> out;
        for (const ruvedtest::queued_event& e : engine->events()) {
            if (e.source != RemoteEventEntity::InitialComparison || e.event_id != 0 || e.task != task ||
                !e.checked || (e.type != RemoteEventEntity::AddFile && e.type != RemoteEventEntity::AddDir)) {
                out.push_back("unexpected engine event");
                continue;
            }
            out.push_back((e.type == RemoteEventEntity::AddFile ? "file:" : "folder:") +
                          std::to_string(e.target) + "@" + std::to_string(e.parent));
        }
        return out;
    }
    bool synchronizing(const std::string& relative) const
    {
        return state_manager::get_instance()->has_state(task, at(relative), FileStatus::Synchronizing);
    }
    void clear_events()
    {
        // The list holds owning raw pointers; emptying it as well lets the destructor call this
        // again after a test did.
        for (raweventbase* event : events)
            delete event;
        events.clear();
    }

    // Every node below the root as "<relative path>#<id>" (folders end with
    // "/"), the root as "#<id>"; sorted, since a listing's order is the disk's.
    static std::vector<std::string> tree(const FolderInfoCustom* root)
    {
        // '#' sorts before letters and digits, so the root's entry comes ahead of names that start
        // with one.
        std::vector<std::string> out{"#" + std::to_string(root->id)};
        describe(root, "", out);
        std::sort(out.begin(), out.end());
        return out;
    }

    // Declared first: base is built from it, and being destroyed last it outlives the engine and
    // the store.
    ruvedtest::FakeHome home;
    const std::string base;
    ruvedtest::ScopedSyncEngine engine;
    std::shared_ptr<ruvedtest::RecordingStateStore> store;
    std::list<raweventbase*> events;

private:
    // Depth first; prefix is empty at the root and otherwise ends with a slash, so a file with id
    // 12 in Docs/Sub shows as "Docs/Sub/a.txt#12".
    static void describe(const FolderInfoCustom* folder, const std::string& prefix,
                         std::vector<std::string>& out)
    {
        for (const FileInfoCustom* file : folder->files)
            out.push_back(prefix + file->name + "#" + std::to_string(file->id));
        for (const FolderInfoCustom* sub : folder->folders) {
            out.push_back(prefix + sub->name + "/#" + std::to_string(sub->id));
            describe(sub, prefix + sub->name + "/", out);
        }
    }
};

} // namespace fullsynctest
