#pragma once

// What the executor does with a lock or unlock made on the platform, once
// the file's versions were read and its path looked up: a pure decision, the
// acts are in EventWorker_locks.cpp.
namespace lock_decisions {

struct lock_inputs
{
    bool versions_read = false;    // the platform answered with the latest version
    bool platform_locked = false;  // that version carries a lock
    bool locked_by_me = false;     // held by the signed-in account
    bool path_known = false;       // the trees know the file's path
    bool creation_pending = false; // a creation of the file is queued
    int recorded = 0;              // LockType recorded for the path
};

enum class lock_act
{
    not_found,     // nothing here to lock or unlock
    check_tree,    // unknown path: the tree is asked whether it holds the file
    clear_lock,    // versions unreadable: the recorded lock goes
    record_holder, // the platform's lock is recorded for its holder
    follow_unlock  // the platform file is free: the recorded lock goes, edits follow
};

struct lock_verdict
{
    lock_act act;
    bool unlock_first = false; // the recorded lock is removed before anything else
    bool lock = false;         // the holder's lock is recorded
};

lock_verdict decide(const lock_inputs& in);

} // namespace lock_decisions
