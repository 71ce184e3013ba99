/*
 * Keeps an in-memory list of locked paths, each with a reason, where a lock covers the path and
 * everything below it. The public methods hold the elements_ guard, turn the path into its key and
 * pass both to the pv_ helpers, which expect that guard to be held. Taking a lock looks for
 * overlap in both directions, while asking whether a path is locked looks only at the path and its
 * parents. Entries therefore never overlap, and at most one covers a given path.
 */
#include "model/internal_locks.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/singletoncreation.h"

std::atomic<internal_locks*> internal_locks::me{nullptr};

namespace {

// True when inner begins with outer followed by "/" (outer's own final "/"
// counts). Compared in place: every lock taken asks it of every lock held.
bool lies_inside(const std::string& inner, const std::string& outer)
{
    // Here an inner path equal to outer counts as inside too, for example "/" in "/".
    if (!outer.empty() && outer.back() == '/')
        return inner.size() >= outer.size() && inner.compare(0, outer.size(), outer) == 0;
    // The slash test keeps siblings apart: "/a/bc" is not inside "/a/b", because the character at
    // index 4 is "c".
    return inner.size() > outer.size() && inner[outer.size()] == '/' &&
           inner.compare(0, outer.size(), outer) == 0;
}

} // namespace

internal_locks* internal_locks::get_instance()
{
    return singletoncreation::get_or_create(me, [] { return new internal_locks(); });
}

void internal_locks::dispose()
{
    singletoncreation::dispose(me);
}

// Stored and searched paths both pass through here, so the helpers can compare them as plain
// strings.
std::string internal_locks::key(const std::string& path)
{
    return conversions::utf8_to_platform_encoding(genericfilesystem::make_normalized_path(path));
}

// Does not wait: a conflict gives false at once. Locks are not counted, so locking the same path
// twice fails the second time.
bool internal_locks::lock(std::string path, lock_reason reason)
{
    const auto elements = elements_.lock();
    return pv_lock(*elements, key(path), reason);
}

bool internal_locks::unlock(std::string path)
{
    const auto elements = elements_.lock();
    return pv_unlock(*elements, key(path));
}

// Moves a lock under one hold of the guard, so no other thread can step in between. The old entry
// goes first, otherwise a move from "/a" to "/a/b" would conflict with itself. When the new lock
// is refused, the old path is already unlocked.
bool internal_locks::promote_lock(std::string old_path, std::string new_path, lock_reason reason)
{
    const auto elements = elements_.lock();
    pv_unlock(*elements, key(old_path));
    return pv_lock(*elements, key(new_path), reason);
}

bool internal_locks::is_locked(std::string path)
{
    const auto elements = elements_.lock();
    return pv_find(*elements, key(path)) != nullptr;
}

bool internal_locks::is_locked_for(std::string path, lock_reason reason)
{
    const auto elements = elements_.lock();
    const locked_element* found = pv_find(*elements, key(path));
    // The reason is that of the covering entry, which may be a parent's lock.
    return found != nullptr && found->reason == reason;
}

// Stricter than a negative is_locked: with "/a/x" locked, "/a" is not locked, but it is not free
// either.
bool internal_locks::is_free(std::string path)
{
    const auto elements = elements_.lock();
    return pv_conflict(*elements, key(path)) == nullptr;
}

const internal_locks::locked_element* internal_locks::pv_conflict(const element_list& elements,
                                                                  const std::string& path)
{
    for (const locked_element& element : elements)
        if (element.path == path || lies_inside(path, element.path) || lies_inside(element.path, path))
            return &element;
    return nullptr;
}

bool internal_locks::pv_lock(element_list& elements, const std::string& path, lock_reason reason)
{
    // An overlap is refused whatever its reason; the branches below only choose the log message.
    if (const locked_element* element = pv_conflict(elements, path)) {
        const std::string& registered = element->path;
        if (registered == path)
            logger::log("[API] Path deja verouille : " + registered);
        else if (lies_inside(path, registered))
            logger::log("[API] Parent deja verouille : " + registered + " - " + path);
        else
            logger::log("[API] Enfant deja verouille : " + registered + " - " + path);
        return false;
    }
    elements.push_back(locked_element{path, reason});
    return true;
}

// Needs the exact path that was locked. A child of a locked folder has no entry of its own and
// gives false.
bool internal_locks::pv_unlock(element_list& elements, const std::string& path)
{
    for (auto it = elements.begin(); it != elements.end(); ++it) {
        if (it->path == path) {
            elements.erase(it);
            return true;
        }
    }
    return false;
}

// The pointer leads into the list, so it is valid only while the guard is held and the list is
// unchanged.
const internal_locks::locked_element* internal_locks::pv_find(const element_list& elements,
                                                              const std::string& path)
{
    for (const locked_element& element : elements)
        if (element.path == path || lies_inside(path, element.path))
            return &element;
    return nullptr;
}
