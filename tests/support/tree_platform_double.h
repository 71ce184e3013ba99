/*
 * Answers the tree model's platform requests from maps filled by the test, and logs requests as
 * text in the order they arrive. A request is logged before its answer is looked up, so failed
 * ones appear as well. Requests and calls() share a mutex, but the setters take none: prepare the
 * answers before other threads start asking.
 */
#pragma once

// Header only: used by test programs that link the model library.
#include "model/tree_copy.h"
#include "model/tree_platform_client.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ruvedtest {

// Platform double for the tree model: answers from what the test put in and
// records every request ("tree:<id>:<depth>:<mode>", "locks:<id>", "parent:<id>", "rights:<id>",
// "child:<root>:<id>").
class TreePlatformDouble : public tree_platform_client
{
public:
    struct locked
    {
        long long id;
        std::string owner_id;
        std::string owner;
        std::optional<long long> parent;
    };

    std::pair<std::unique_ptr<FolderInfoCustom>, int> get_folder_infos(long long folder_id, int depth,
                                                                       int folder_mode) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // get_folder_infos(5, 2, 0) is logged as "tree:5:2:0". Depth and mode go no further than
        // the log; the answer depends on the folder id.
        calls_.push_back("tree:" + std::to_string(folder_id) + ":" + std::to_string(depth) + ":" +
                         std::to_string(folder_mode));
        auto it = trees_.find(folder_id);
        if (it == trees_.end())
            return {nullptr, tree_status_};
        // The stored tree stays with the double, so the same id can be asked again.
        return {copy_tree(*it->second), 0};
    }
    std::vector<locked_file> get_locked_files(long long folder_id) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back("locks:" + std::to_string(folder_id));
        std::vector<locked_file> out;
        // Indexing adds an empty list for an unknown folder, which therefore answers with no
        // locked files.
        for (const locked& l : locks_[folder_id]) {
            locked_file entry;
            entry.file = std::make_unique<FileInfoCustom>();
            // Just the id and the lock are filled in from the test's entry; the other file fields
            // keep their defaults.
            entry.file->id = l.id;
            entry.file->lock = new FileLockRecord{l.owner_id, l.owner, false, true};
            entry.parent_folder_id = l.parent;
            out.push_back(std::move(entry));
        }
        return out;
    }
    file_parent_answer get_file_parent_id(long long file_id) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back("parent:" + std::to_string(file_id));
        auto it = parents_.find(file_id);
        // A file without a prepared parent answers {1, 0}.
        return it == parents_.end() ? file_parent_answer{1, 0} : it->second;
    }
    folder_rights_answer get_folder_rights(long long folder_id) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back("rights:" + std::to_string(folder_id));
        // One answer serves all folders; the id matters to the log alone.
        return rights_;
    }

    int is_child_of(long long root_id, long long folder_id) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back("child:" + std::to_string(root_id) + ":" + std::to_string(folder_id));
        auto it = children_.find(folder_id);
        // The answer is looked up by folder, so the root is logged but does not change it.
        return it == children_.end() ? 1 : it->second;
    }

    // The tree answered for a folder id; other ids answer status (1 by default).
    void set_tree(long long id, std::unique_ptr<FolderInfoCustom> tree) { trees_[id] = std::move(tree); }
    // Applies to all ids without a tree, while ids that have one still answer 0.
    void set_tree_failure(int status) { tree_status_ = status; }
    // Locks accumulate per folder and come back in the order they were added, unlike the tree and
    // parent setters, where a later call replaces the earlier answer.
    void add_lock(long long folder_id, locked l) { locks_[folder_id].push_back(std::move(l)); }
    void set_parent(long long file_id, file_parent_answer answer) { parents_[file_id] = answer; }
    void set_rights(int status, bool can_download, bool can_write, bool can_delete)
    {
        rights_ = {status, can_download, can_write, can_delete};
    }
    // The answer of is_child_of for a folder (1 by default).
    void set_child_answer(long long folder_id, int status) { children_[folder_id] = status; }
    std::vector<std::string> calls() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Returns a copy made under the lock, so later requests do not alter what the test holds.
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::map<long long, std::unique_ptr<FolderInfoCustom>> trees_;
    int tree_status_ = 1;
    std::map<long long, std::vector<locked>> locks_;
    std::map<long long, file_parent_answer> parents_;
    std::map<long long, int> children_;
    // Until set_rights is called, folders answer status 0 with download, write and delete allowed.
    folder_rights_answer rights_{0, true, true, true};
    std::vector<std::string> calls_;
};

} // namespace ruvedtest
