#pragma once

#include "MiscClasses/syncjob.h"
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "model/cache_services.h"
#include "model/folders_results.h"
#include "model/owned_mutex.h"
#include "model/tree_index.h"

#include <QDateTime>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class tree_platform_client;
class rawlocalevent;
struct placed_file;

// The process-wide registry of the task folder caches: for every running
// sync task, the local tree and the remote tree of its folders and files.
//
// Ownership: a task's record owns its two trees from add_manager until
// remove_manager (or the registry's end), which frees them. Lookups hand out
// copies, never a node of a tree, so nothing points into a tree once the
// mutex is released.
//
// Paths: a local path is mapped onto a tree only when it lies inside the
// task's base directory (after "." and ".." are resolved); its components
// below the base are then walked from the root, each compared in NFC with
// the stored names, case-sensitively. A folder wins over a file of the same
// name.
//
// Lock order: the registry's mutex comes first. It is taken before the
// database file mutexes, the event engine's list mutexes and the typed-event
// queue, never after them: those components must not call a locking
// operation of the registry while they hold their own mutex. The internal
// lock registry (internal_locks) is a leaf and may be taken under it.
// Operations named unsafe_ are for code running inside a locked operation of
// this class (the folder rights helpers): on the thread that holds the
// mutex they read without locking; on any other thread they lock.
class folders_manager
{
public:
    // One task's record.
    class folder_data
    {
    public:
        folder_data(int task, std::string base, std::unique_ptr<FolderInfoCustom> local,
                    std::unique_ptr<FolderInfoCustom> remote);

        const int task_id;
        const std::string base_directory;

        FolderInfoCustom* local_root() const { return local_root_.get(); }
        FolderInfoCustom* remote_root() const { return remote_root_.get(); }
        FolderInfoCustom* root(bool local) const { return local ? local_root() : remote_root(); }

        // Every change of a tree's shape, ids or hashes is reported to its
        // index (under the registry's mutex): nodes attached after they are
        // linked, nodes removed before they are unlinked or freed, ids and
        // hashes set through it.
        tree_index& index(bool local) { return local ? local_index_ : remote_index_; }
        const tree_index& index(bool local) const { return local ? local_index_ : remote_index_; }
        void replace_tree(bool local, std::unique_ptr<FolderInfoCustom> root);

        FolderInfoCustom* find_folder(long long id, bool local);
        FileInfoCustom* find_file(long long id, bool local);

    private:
        std::unique_ptr<FolderInfoCustom> local_root_;
        std::unique_ptr<FolderInfoCustom> remote_root_;
        tree_index local_index_;
        tree_index remote_index_{false}; // the remote tree's hashes are not looked up
    };

    static folders_manager* get_instance();
    static void dispose();

    // Registration. The record takes the two trees.
    void add_manager(int task, const std::string& base_directory,
                     std::unique_ptr<FolderInfoCustom> local_root,
                     std::unique_ptr<FolderInfoCustom> remote_root);
    void remove_manager(int task);

    // Inheritance of the sync type by a folder newly attached under parent.
    static void inherit_sync_type(const FolderInfoCustom& parent, FolderInfoCustom& node);

    // Repairs after a change seen on the platform or on the disk.
    // A folder's rights changed on the platform: protect it, or remove what
    // the user may no longer download or see. False only without a record or
    // without a usable answer.
    bool delete_local_elements_on_right_change(int task, long long folder_id, tree_platform_client& api,
                                               bool flag);
    // True when a cached local element on the path differs from it only in
    // Unicode normalisation.
    bool check_normalization_duplicate(int task, const std::string& path);
    // The cached spelling of the name among the folder's files when it is
    // spelled differently; "" when no correction is needed or none matches.
    std::string correct_file_name_normalization(int task, long long folder_id, const std::string& name);
    // The relative folder path ("/a/b") spelled with the local tree's names
    // when one differs in normalisation; "" otherwise.
    std::string pcorrect_folder_path_normalization(int task, const std::string& relative_path);
    // The older comparison of the cached local folder with a listing of
    // `path`; the events are the caller's. Null without a record, a listing,
    // the folder in the local cache or a registered comparison.
    std::list<rawlocalevent*>* compare_local_cache(int task, long long folder_id, const std::string& path,
                                                   FolderInfoCustom* tree, bool flag);
    // Replaces the cached branch of folder_id (the whole caches for the
    // task's remote root id) by the given subtrees, rows included. Takes
    // both subtrees (each is unlinked from its parent first); either may be
    // null. Nothing is kept without a record.
    void replace_caches(int task, long long folder_id, FolderInfoCustom* new_local,
                        FolderInfoCustom* new_remote);
    // Synchronises the chosen remote folders of the task again with the
    // registered branch synchronizer and grafts the fresh listings into the
    // caches, rows, path states and locks included. Takes nothing it is
    // given; `flag` goes to the synchronizer.
    branch_sync_result sync_branches(int task, tree_platform_client& api, bool flag,
                                     std::vector<long long> folder_ids, const std::string& user_id,
                                     syncmode::syncmode mode, brinx::override_mode::override_mode override);

    // Path lookups. A miss gives "", 0, false, null or status 1.
    std::string get_folder_absolute_path(int task, long long folder_id);
    std::string get_file_absolute_path(int task, long long file_id, bool local);
    bool folder_exists(int task, long long id, bool local);
    bool file_exists(int task, long long id, bool local);
    long long get_file_parent_folder(int task, long long file_id, bool local);
    long long get_folder_parent_folder(int task, long long folder_id, bool local);
    long long unsafe_get_folder_parent_folder(int task, long long folder_id, bool local);
    long long get_path_id(int task, const std::string& path, bool files, bool folders, bool remote);
    long long unsafe_get_path_id(int task, const std::string& path, bool files, bool folders, bool remote);
    // A copy of the file node at the path (its lock record included).
    std::unique_ptr<FileInfoCustom> get_file_info(int task, const std::string& path, bool remote);
    // A copy of the folder at the path with its whole subtree; the root for
    // the base directory itself.
    std::unique_ptr<FolderInfoCustom> get_folder_info(int task, const std::string& path, bool remote);
    filepathinfosreturnvalue get_file_path_infos(int task, const std::string& path, bool remote);
    std::string get_base_directory(int task);
    std::string unsafe_get_base_directory(int task);
    long long get_base_directory_id(int task, bool remote);
    bool getRemoteFileLastEdit(int task, const std::string& path, QDateTime& date);
    std::list<std::string> get_paths_by_hash(int task, const std::string& hash);
    // How many files the tree holds directly in the folder; 0 when unknown.
    std::size_t files_in_folder(int task, long long id, bool local);
    bool get_file_infos_for_lan_sync(long long file_id, std::string& path, unsigned long& size);

    // Growing the caches. Every change is written to the folder-cache
    // tables in the same call. Disk work stays strictly inside the task's
    // folder.
    // Mirrors a local folder path into the local tree (creating it on disk
    // when asked); true when a local folder node results.
    bool add_folder_to_local_list(int task, const std::string& path, bool create_on_disk);
    // Mirrors a folder of the remote tree into the local tree.
    list_manipulation_status add_folder_to_local_list(int task, long long folder_id, bool create_on_disk);
    // Mirrors a local folder path into the remote tree, creating the missing
    // folders on the platform.
    remote_folder_addition_result add_folder_to_remote_list(int task, const std::string& path,
                                                            const cache_platform& api);
    // Attaches a folder that appeared on the platform under parent_id.
    list_manipulation_status add_folder_to_remote_list(int task, long long folder_id, long long parent_id,
                                                       const cache_platform& api);
    // Records a file just uploaded or downloaded in both trees. Unless the
    // caller waits for its rows, they are left to the store's writer thread
    // (written soon after, not before this returns).
    // `placed`: what the download's last step found there, when it placed the file.
    void add_remote_file_to_lists(int task, const std::string& path, std::unique_ptr<FileInfoCustom> record,
                                  const cache_platform& api, bool wait_for_rows = true,
                                  const placed_file* placed = nullptr);
    // The same for a file just uploaded, except that its folders are not
    // made on disk: the upload read the file there, so a folder missing now
    // was deleted by the user meanwhile, and that deletion's own event takes
    // it to the platform.
    void add_uploaded_file_to_lists(int task, const std::string& path, std::unique_ptr<FileInfoCustom> record,
                                    const cache_platform& api);

    // Renames and moves of folders in one tree (the row follows). A name
    // that cannot be a path component is refused, and so is a move of a
    // folder into its own subtree.
    bool renameFolderToLocalList(int task, long long folder_id, std::string new_name);
    bool renameFolderToRemoteList(int task, long long folder_id, std::string new_name);
    bool moveFolderToLocalList(int task, long long folder_id, long long new_parent_id);
    bool moveFolderToRemoteList(int task, long long folder_id, long long new_parent_id);
    // Sync-type bits of the remote tree's node (the caller has written them
    // to the database).
    bool enableFolderSyncType(int task, long long folder_id, const QFlags<FolderInfoCustom::SyncType>& bits);
    bool disableFolderSyncType(int task, long long folder_id, const QFlags<FolderInfoCustom::SyncType>& bits);
    // Applies a folder move or rename made on the platform to the disk and
    // to both trees.
    list_manipulation_status move_remote_folder_in_lists(int task, long long folder_id,
                                                         long long new_parent_id, bool count_old_content,
                                                         const cache_platform& api);

    // Removals. A removal deletes on disk only an element it found in the
    // tree, strictly inside the task's folder (never the folder itself).
    void remove_path_from_local_list(int task, const std::string& path, delete_option::delete_option option);
    list_manipulation_status remove_path_from_remote_list(int task, const std::string& path,
                                                          const cache_platform& api, bool delete_on_platform);
    // A file is deleted on disk only while its content is the cached one.
    list_manipulation_status remove_file_from_local_list(int task, long long file_id,
                                                         delete_option::delete_option option);
    bool remove_file_from_remote_list(int task, long long file_id);
    list_manipulation_status remove_folder_from_local_list(int task, long long folder_id,
                                                           delete_option::delete_option option);
    list_manipulation_status remove_folder_from_remote_list(int task, long long folder_id);
    // Kept for emptying a remote folder's listing; nothing calls it today.
    list_manipulation_status remove_folder_content_from_remote_list(int task, long long folder_id);
    // Applies a file move or rename made on the platform to the disk and to
    // both trees. `own_move` hears of the disk move once the platform has
    // answered: announce true right before it, false when it failed.
    using own_move_notice =
        std::function<void(const std::string& source, const std::string& destination, bool announce)>;
    list_manipulation_status move_remote_file_in_lists(int task, long long file_id, long long new_parent_id,
                                                       const cache_platform& api,
                                                       const own_move_notice& own_move = {});

    static std::atomic<folders_manager*> me;
    ~folders_manager();

private:
    // Tests compare a record's indexes with a walk of its trees.
    friend struct folders_manager_access;

    folders_manager() = default;

    // Unlocked twins, for callers holding the mutex.
    folder_data* get_manager(int task);
    std::string pget_file_absolute_path(folder_data* data, long long file_id, bool local);
    static filepathinfosreturnvalue pget_file_path_infos(const std::string& base_directory,
                                                         const std::string& path, FolderInfoCustom* root,
                                                         bool remote);
    long long pget_path_id(int task, const std::string& path, bool files, bool folders, bool remote);
    long long pget_folder_parent_folder(int task, long long folder_id, bool local);
    static void pv_get_paths_by_hash(folder_data* data, FolderInfoCustom* folder, const std::string& hash,
                                     std::list<std::string>& out);

    // What the disk showed of a transferred file's place, read before the
    // trees' lock is taken: the trees' writer then looks on the disk only
    // at what differs from it, instead of at every parent folder while all
    // the trees' readers wait.
    struct disk_glance
    {
        std::string base;                                   // the task's base directory when it was taken
        std::string root_path;                              // the local root's absolute path then
        std::string parent;                                 // the file's folder
        std::optional<std::vector<std::string>> components; // of parent below base
        std::vector<std::string> folders_present;           // parent folders found with their case
        bool file_present = false;
        dualdate modification; // of the file, when present
    };
    // `placed`, when it is for `path`, stands for the file's look and for
    // its folder's confinement.
    disk_glance glance_at(int task, const std::string& path, const placed_file* placed = nullptr);
    // The same for a folder: its own components and, when asked, those found
    // on the disk with their case. folder_present: the folder was just seen
    // on the disk (through a file in it), so only the case of its components
    // may need a look. checked_base: the base the caller found the folder
    // inside a moment before on this thread (no link on its way).
    disk_glance glance_at_folder(int task, const std::string& folder, bool look_on_disk = true,
                                 bool folder_present = false, const std::string& checked_base = {});
    // The components of path below the base: the glance's when it was taken
    // for that folder against the same base (else the glance is dropped), or
    // found now into `own`.
    static const std::optional<std::vector<std::string>>&
    components_for(const folder_data* data, const std::string& path, const disk_glance*& glance,
                   std::optional<std::vector<std::string>>& own);

    // Lockless builders, for operations holding the mutex. A glance taken
    // against the same base stands for their disk checks.
    std::pair<list_manipulation_status, FolderInfoCustom*>
    padd_folder_to_local_list(folder_data* data, const std::string& path, bool create_on_disk,
                              bool remote_names, const disk_glance* glance = nullptr);
    // The trees' part of add_remote_file_to_lists; the ticket of its queued rows.
    std::uint64_t padd_remote_file_to_lists(int task, const std::string& path,
                                            std::unique_ptr<FileInfoCustom> record, const cache_platform& api,
                                            folders_cache_store& store, const disk_glance* glance,
                                            bool create_folders);
    void record_transferred_file(int task, const std::string& path, std::unique_ptr<FileInfoCustom> record,
                                 const cache_platform& api, bool wait_for_rows, bool create_folders,
                                 const placed_file* placed = nullptr);
    folderreturnvalue padd_folder_to_remote_list(folder_data* data, const std::string& path,
                                                 const cache_platform& api,
                                                 const disk_glance* glance = nullptr);

    static bool shift_folder(folder_data* data, bool local, FolderInfoCustom* node,
                             FolderInfoCustom* new_parent, const std::string& name);
    bool rename_folder_in(int task, bool local, long long folder_id, const std::string& new_name);
    bool move_folder_in(int task, bool local, long long folder_id, long long new_parent_id);
    bool change_sync_type(int task, long long folder_id, const QFlags<FolderInfoCustom::SyncType>& bits,
                          bool enable);

    list_manipulation_status premove_file_from_local_list(int task, long long file_id,
                                                          delete_option::delete_option option);
    list_manipulation_status premove_folder_from_local_list(folder_data* data, long long folder_id,
                                                            delete_option::delete_option option);
    list_manipulation_status premove_folder_from_remote_list(folder_data* data, long long folder_id);
    // replace_caches for a caller holding the mutex.
    void preplace_caches(folder_data* data, long long folder_id, FolderInfoCustom* new_local,
                         FolderInfoCustom* new_remote);
    static bool shift_file(folder_data* data, bool local, FileInfoCustom* node, FolderInfoCustom* new_parent,
                           const FileInfoCustom& fresh);
    // Shared by remove_file_from_local_list and its lockless twin.
    list_manipulation_status remove_local_file(folder_data* data, long long file_id,
                                               delete_option::delete_option option, bool gone_counts_as_done);

    // The base directory of the task's record; the caller holds mutex_.
    void note_base_directory(int task);

    // Every operation that may change a folder's place, name or id in a
    // tree counts itself here (under mutex_), sync types aside; file-only
    // changes do not.
    void note_folder_change() { ++folder_changes_; }
    // The folder the id variant of add_folder_to_local_list mirrored last,
    // with what its disk look found: asked again with no folder change since,
    // only the disk is looked at again (each file of a folder asks it).
    struct mirrored_folder
    {
        int task = 0;
        long long folder_id = 0;
        std::uint64_t changes = 0;
        std::string root_path;
        std::string path;
        std::vector<std::string> components;
    };
    // Whether the disk still shows the mirrored folder as the glance that
    // made it did: opened with no link on the way, its components' case known.
    static bool still_on_disk(const mirrored_folder& last);
    // Kept when the glance vouched for every component of the folder's path.
    void remember_mirrored(int task, long long folder_id, const std::string& path, const disk_glance& glance,
                           bool create_on_disk);

    owned_mutex mutex_;
    std::list<std::unique_ptr<folder_data>> managers_;
    std::uint64_t folder_changes_ = 0;
    std::optional<mirrored_folder> last_mirrored_;
    // Each task's base directory, read without the trees' lock: every
    // transfer asks it several times and a record's base never changes.
    mutable std::shared_mutex bases_mutex_;
    std::unordered_map<int, std::string> bases_;
};
