/*
 * Parks refused work in a single list until its path is free again. Each entry fills one of four
 * pointers (download, upload, remote event or local event), and that pointer decides which release
 * call can give it back. Transfers are released by exact path, the other two by a predicate of the
 * caller. Releases keep the order of arrival: a stable partition moves the finished entries to the
 * end, they are copied out, and then erased.
 */
#include "engine/hold_waits.h"

#include <algorithm>

void hold_waits::wait(const std::string& path, const remote_ptr& download)
{
    waiting_.push_back({path, download, {}, {}, hold_kind::Path, {}});
}

void hold_waits::wait(const std::string& path, const local_ptr& upload)
{
    waiting_.push_back({path, {}, upload, {}, hold_kind::Path, {}});
}

void hold_waits::wait_remote(const std::string& path, hold_kind until, const remote_ptr& event)
{
    // Only remote events carry a chosen hold kind; the other waits are stored with Path.
    waiting_.push_back({path, {}, {}, event, until, {}});
}

hold_waits::released hold_waits::release(const std::string& path)
{
    released out;
    // True means the entry stays. Remote and local events stay even when their path matches,
    // because release_remote and release_local judge them. If a download and a deletion wait for
    // "/t/a", releasing "/t/a" returns the download alone.
    const auto kept = std::stable_partition(waiting_.begin(), waiting_.end(), [&path](const entry& e) {
        return e.path != path || e.remote || e.local;
    });
    for (auto it = kept; it != waiting_.end(); ++it) {
        if (it->download)
            out.downloads.append(it->download);
        if (it->upload)
            out.uploads.append(it->upload);
    }
    waiting_.erase(kept, waiting_.end());
    return out;
}

QList<hold_waits::remote_ptr>
hold_waits::release_remote(const std::function<bool(const std::string&, hold_kind, const remote_ptr&)>& over)
{
    QList<remote_ptr> out;
    // The test on e.remote comes first, so the predicate never sees a null event. It must not call
    // back into this object, since the list is being rearranged while it runs.
    const auto kept = std::stable_partition(waiting_.begin(), waiting_.end(), [&over](const entry& e) {
        return !e.remote || !over(e.path, e.until, e.remote);
    });
    for (auto it = kept; it != waiting_.end(); ++it)
        out.append(it->remote);
    waiting_.erase(kept, waiting_.end());
    return out;
}

bool hold_waits::take_remote(const remote_ptr& event)
{
    // Compares pointers, not contents: another object describing the same event is not found. Only
    // the first match is taken out.
    const auto found = std::find_if(waiting_.begin(), waiting_.end(),
                                    [&event](const entry& e) { return e.remote == event; });
    if (found == waiting_.end())
        return false;
    waiting_.erase(found);
    return true;
}

void hold_waits::drop_remote(const std::function<bool(const remote_ptr&)>& gone)
{
    // Uploads and local events are never tested here, so they keep waiting. The null checks spare
    // the predicate from empty pointers.
    waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(),
                                  [&gone](const entry& e) {
                                      return (e.download && gone(e.download)) || (e.remote && gone(e.remote));
                                  }),
                   waiting_.end());
}

std::size_t hold_waits::remote_size() const
{
    return static_cast<std::size_t>(std::count_if(
        waiting_.begin(), waiting_.end(), [](const entry& e) { return static_cast<bool>(e.remote); }));
}

void hold_waits::wait_local(const std::string& path, const local_ptr& event)
{
    waiting_.push_back({path, {}, {}, {}, hold_kind::Path, event});
}

QList<hold_waits::local_ptr> hold_waits::release_local(const std::function<bool(const std::string&)>& free)
{
    QList<local_ptr> out;
    // The predicate sees only the path, so local events waiting for the same path are normally
    // released together. Entries of the other kinds stay without being asked about.
    const auto kept = std::stable_partition(waiting_.begin(), waiting_.end(),
                                            [&free](const entry& e) { return !e.local || !free(e.path); });
    for (auto it = kept; it != waiting_.end(); ++it)
        out.append(it->local);
    waiting_.erase(kept, waiting_.end());
    return out;
}

bool hold_waits::take_local(const local_ptr& event)
{
    // Matched by pointer, as in take_remote; false tells the caller that the event was already
    // released or taken.
    const auto found =
        std::find_if(waiting_.begin(), waiting_.end(), [&event](const entry& e) { return e.local == event; });
    if (found == waiting_.end())
        return false;
    waiting_.erase(found);
    return true;
}

std::size_t hold_waits::local_size() const
{
    return static_cast<std::size_t>(std::count_if(waiting_.begin(), waiting_.end(),
                                                  [](const entry& e) { return static_cast<bool>(e.local); }));
}
