/*
 * Locks a path in the internal_locks registry and, if still held, unlocks it at destruction.
 */
#include "engine/workers/busy_path.h"

busy_path::busy_path(std::string path, internal_locks::lock_reason reason)
    : path_(std::move(path)), held_(internal_locks::get_instance()->lock(path_, reason))
{
}

busy_path::~busy_path()
{
    if (held_)
        internal_locks::get_instance()->unlock(path_);
}
