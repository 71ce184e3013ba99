#pragma once

#include "MiscClasses/locked_list.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>

class aclentry;

// One recorded platform lock.
struct bclockinfo
{
    std::string path; // normalised
    bool locked_by_me = false;
    std::string owner; // empty for the user's own locks
};

// The platform locks that concern local files of the sync tasks. A lock of
// somebody else is mirrored on the file (a deny entry of "everyone" at the
// head of its list, plus the immutable flag); the user's own is only kept.
class brindlecovelocks
{
public:
    static brindlecovelocks* get_instance();
    static void dispose();

    bool lock(const std::string& path, bool locked_by_me, const std::string& owner, bool drop_if_unprotected);
    bool unlock(const std::string& path);
    int get_lock_info(const std::string& path, std::string& owner);
    int get_lock_info(const std::string& path);
    // With `read_lock` protections made from now on also deny reading.
    void set_lock_type(bool read_lock);
    bool temporary_unlock(const std::string& path, bool lift);
    void temporary_unlock_folder(const std::string& folder, bool lift);
    void unlock_all_files_in_folder(const std::string& folder);
    void move_locks_in_folder(const std::string& old_folder, const std::string& new_folder);
    void unlock_all();
    // Removes the protection from one file on disk, recorded or not, in
    // both of its forms (with and without read denial). Like every change
    // of protection, only inside a task folder and never through a link.
    void clear_fs_lock(const std::string& path);
    // The same for every file of a folder tree (links are not followed).
    void clear_fs_locks(const std::string& folder);

    // The protection entry for the current setting.
    aclentry protection_entry() const;

private:
    brindlecovelocks();
    ~brindlecovelocks();
    brindlecovelocks(const brindlecovelocks&) = delete;
    brindlecovelocks& operator=(const brindlecovelocks&) = delete;

    using record_list = std::list<std::unique_ptr<bclockinfo>>;
    static record_list::iterator get_lock(record_list& locks, const std::string& path);
    bool apply_local_lock(const bclockinfo& record);
    bool unset_local_lock(const bclockinfo& record);
    static bool remove_lock(record_list& locks, record_list::iterator record);
    void clear_protection(const std::string& preferred);

    static brindlecovelocks* me;
    static std::mutex instance_mutex;

    locked<record_list> locks_;
    std::atomic<bool> lock_type{true}; // written at start-up, read by later calls
};
