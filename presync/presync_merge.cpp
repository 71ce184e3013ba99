/*
 * Joins the local and remote events of one folder pair into a single list, settling clashes at the
 * same path by override mode. Local events are first indexed by a normalised path; each remote
 * event is then translated to a local path and looked up there. Unmatched remote events and the
 * winners come first, then the remaining local events, then those set aside because their paths
 * differ only in form. Both input lists end up empty, and their events are either in the result or
 * deleted.
 */
#include "presync/presync_merge.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/genericfilesystem.h"
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "model/foldersmanip.h"
#include "model/rawevents.h"

#include <algorithm>
#include <map>
#include <vector>

namespace {

// Two spellings of one path, such as an accented letter stored as one code point or as letter plus
// accent, share a key. The key serves only for lookup; events keep their own path bytes.
std::string key_of(const std::string& path)
{
    return conversions::utf8_to_utf8formc(genericfilesystem::resolve_dots(path));
}

bool creates_or_modifies_locally(int type)
{
    return type == raweventtype::created_local || type == raweventtype::modified_local;
}

bool creates_or_modifies_remotely(int type)
{
    return type == raweventtype::created_remote_file || type == raweventtype::created_remote_folder ||
           type == raweventtype::modified_remote_file || type == raweventtype::modified_remote_folder;
}

bool deletes_remotely(int type)
{
    return type == raweventtype::deleted_remote_file || type == raweventtype::deleted_remote_folder;
}

// The local path a remote event is about; "" when the tree does not know it.
std::string local_path_of(const rawremoteevent& event, FolderInfoCustom* root, const std::string& base)
{
    std::string relative;
    switch (event.type) {
    case raweventtype::created_remote_file:
    case raweventtype::modified_remote_file:
    case raweventtype::deleted_remote_file: {
        const FileInfoCustom* file = foldersmanip::get_file_by_id(root, event.target_id, true);
        if (file == nullptr)
            return "";
        relative = foldersmanip::get_file_absolute_path(file, 1);
        break;
    }
    case raweventtype::created_remote_folder:
    case raweventtype::modified_remote_folder:
    case raweventtype::deleted_remote_folder: {
        const FolderInfoCustom* folder = foldersmanip::get_folder_by_id(root, event.target_id, true);
        if (folder == nullptr)
            return "";
        relative = foldersmanip::get_folder_absolute_path(folder, 1);
        break;
    }
    default:
        return "";
    }
    if (relative.empty() || relative.front() != '/')
        relative.insert(relative.begin(), '/');
    // The slashes between base and relative path are reduced to one: base "/data/sync/" and
    // relative "docs/a.txt" give "/data/sync/docs/a.txt".
    std::string joined = base;
    while (!joined.empty() && joined.back() == '/')
        joined.pop_back();
    return joined + relative;
}

// The local events by path. A later event at the same path replaces the
// earlier one; paths of one key that differ in bytes are twins, kept apart
// from the merge.
class local_index
{
public:
    // Frees events that were never taken or drained; after a normal merge the index is already
    // empty.
    ~local_index()
    {
        for (auto& entry : entries_)
            delete entry.second.event;
    }
    // The index owns the event unless it goes to result. Two events at "/s/a" leave only the
    // second, in the first one's place in the order. Once two byte-different paths meet under a
    // key, the first stays held and every later event of that key goes to result, even one whose
    // path equals the first.
    void add(rawlocalevent* event, std::list<raweventbase*>& result)
    {
        const std::string key = key_of(event->path);
        auto found = entries_.find(key);
        if (found == entries_.end()) {
            order_.push_back(key);
            entries_.emplace(key, entry{event, false});
            return;
        }
        entry& held = found->second;
        if (held.twins || held.event->path != event->path) {
            held.twins = true;
            result.push_back(event);
            return;
        }
        delete held.event;
        held.event = event;
    }
    // The event at the key, unless none or twins share it.
    rawlocalevent* at(const std::string& key) const
    {
        const auto found = entries_.find(key);
        return found == entries_.end() || found->second.twins ? nullptr : found->second.event;
    }
    // The event leaves the index; the caller owns it.
    rawlocalevent* take(const std::string& key)
    {
        // The key must be present, as after at() has returned an event; the lookup is not checked.
        // Its entry in order_ stays behind, and drain skips it.
        auto found = entries_.find(key);
        rawlocalevent* event = found->second.event;
        entries_.erase(found);
        return event;
    }
    void drain(std::list<raweventbase*>& result)
    {
        // Follows the order in which keys were first added, not the sorted order of the map. Held
        // twins come out here too, since only at() hides them.
        for (const std::string& key : order_) {
            auto found = entries_.find(key);
            if (found == entries_.end())
                continue;
            result.push_back(found->second.event);
            entries_.erase(found);
        }
    }

private:
    struct entry
    {
        rawlocalevent* event;
        bool twins;
    };
    std::map<std::string, entry> entries_;
    std::vector<std::string> order_;
};

} // namespace

// Takes over the events of both lists and returns a new list that the caller must delete.
// OverrideAuto does no matching and simply puts the local events before the remote ones.
std::list<raweventbase*>* presync::merge_events(std::list<rawlocalevent*>* local_events,
                                                std::list<rawremoteevent*>* remote_events,
                                                FolderInfoCustom* remote_root, const std::string& local_base,
                                                brinx::override_mode::override_mode mode)
{
    auto* result = new std::list<raweventbase*>();
    if (mode == brinx::override_mode::OverrideAuto) {
        result->insert(result->end(), local_events->begin(), local_events->end());
        result->insert(result->end(), remote_events->begin(), remote_events->end());
        local_events->clear();
        remote_events->clear();
        return result;
    }
    // Twins in composition pass through, after the merged events.
    std::list<raweventbase*> twins;
    local_index index;
    for (rawlocalevent* event : *local_events)
        index.add(event, twins);
    local_events->clear();

    for (rawremoteevent* remote : *remote_events) {
        // Without a remote tree, or when the tree lacks the element, the path is empty and the
        // remote event passes through unchanged.
        const std::string path = remote_root ? local_path_of(*remote, remote_root, local_base) : "";
        const std::string key = path.empty() ? "" : key_of(path);
        // Also null when twins share the key, or when an earlier remote event has already taken
        // the local one; the remote event then passes through.
        rawlocalevent* local = key.empty() ? nullptr : index.at(key);
        if (local == nullptr) {
            result->push_back(remote);
            continue;
        }
        // Copied now because the local event may be deleted in the branches below.
        const int local_type = local->type;
        if (creates_or_modifies_locally(local_type) && creates_or_modifies_remotely(remote->type)) {
            index.take(key);
            // Both sides changed the same path: OverrideRemote keeps the local event,
            // OverrideLocal keeps the remote one, and a mode that is neither drops both.
            if (mode == brinx::override_mode::OverrideRemote) {
                result->push_back(local);
                delete remote;
            } else if (mode == brinx::override_mode::OverrideLocal) {
                delete local;
                result->push_back(remote);
            } else {
                delete local;
                delete remote;
            }
        } else if (creates_or_modifies_locally(local_type) && deletes_remotely(remote->type)) {
            // A local change beats a remote deletion in either override mode, so the deletion is
            // not carried out on the local side.
            index.take(key);
            result->push_back(local);
            delete remote;
        } else if (local_type == raweventtype::deleted_local && creates_or_modifies_remotely(remote->type)) {
            // A remote change likewise beats a local deletion, whatever the mode.
            delete index.take(key);
            result->push_back(remote);
        } else {
            // Reached for example when both sides deleted the element: the remote event passes
            // now, and the local one stays indexed until the drain.
            result->push_back(remote);
        }
    }
    // Every pointer in the list has been moved to the result or deleted by now, so the caller must
    // not find them here again.
    remote_events->clear();
    index.drain(*result);
    result->splice(result->end(), twins);
    return result;
}
