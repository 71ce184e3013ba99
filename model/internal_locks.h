#pragma once

#include "MiscClasses/locked_list.h"

#include <atomic>
#include <list>
#include <mutex>
#include <string>

// Advisory, in-memory registry of the local paths an operation of the client
// is working on (a download, an upload, a deletion or lock change). A path is
// refused while it, one of its ancestors or one of its descendants is
// registered. Keys are the generic "/" form in NFC, compared byte for byte.
//
// Lock order: the registry's mutex is a leaf. Nothing is called while it is
// held but the logger, so it may be taken under any other lock of the
// program.
class internal_locks
{
public:
    enum lock_reason
    {
        download = 0,
        upload = 1,
        deletion_or_lock = 2
    };

    struct locked_element
    {
        std::string path;
        lock_reason reason;
    };

    static internal_locks* get_instance();
    static void dispose();

    bool lock(std::string path, lock_reason reason);
    bool unlock(std::string path);
    // Releases old_path and registers new_path under one hold of the mutex.
    bool promote_lock(std::string old_path, std::string new_path, lock_reason reason);
    // True when the path or one of its ancestors is registered.
    bool is_locked(std::string path);
    bool is_locked_for(std::string path, lock_reason reason);
    // True when lock() would register the path now: nothing registered at
    // it, above it or below it. Registers nothing.
    bool is_free(std::string path);

    // The registry's key of a path.
    static std::string key(const std::string& path);

    static std::atomic<internal_locks*> me;
    ~internal_locks() = default;

private:
    internal_locks() = default;

    using element_list = std::list<locked_element>;
    // Called with the list locked.
    static bool pv_lock(element_list& elements, const std::string& path, lock_reason reason);
    static bool pv_unlock(element_list& elements, const std::string& path);
    static const locked_element* pv_find(const element_list& elements, const std::string& path);
    // The registered element that refuses the path (itself, an ancestor or a
    // descendant); null when none does.
    static const locked_element* pv_conflict(const element_list& elements, const std::string& path);

    locked<element_list> elements_;
};
