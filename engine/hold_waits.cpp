#include "engine/hold_waits.h"

#include <algorithm>

void hold_waits::wait(const std::string& path, const remote_ptr& download)
{
    waiting_.push_back({path, download, {}, {}});
}

void hold_waits::wait(const std::string& path, const local_ptr& upload)
{
    waiting_.push_back({path, {}, upload, {}});
}

void hold_waits::wait_remote(const std::string& path, hold_kind until, const remote_ptr& event)
{
    waiting_.push_back({path, {}, {}, event, until});
}

hold_waits::released hold_waits::release(const std::string& path)
{
    released out;
    const auto kept = std::stable_partition(waiting_.begin(), waiting_.end(),
                                            [&path](const entry& e) { return e.path != path || e.remote; });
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
hold_waits::release_remote(const std::function<bool(const std::string&, hold_kind)>& over)
{
    QList<remote_ptr> out;
    const auto kept = std::stable_partition(waiting_.begin(), waiting_.end(), [&over](const entry& e) {
        return !e.remote || !over(e.path, e.until);
    });
    for (auto it = kept; it != waiting_.end(); ++it)
        out.append(it->remote);
    waiting_.erase(kept, waiting_.end());
    return out;
}

bool hold_waits::take_remote(const remote_ptr& event)
{
    const auto found = std::find_if(waiting_.begin(), waiting_.end(),
                                    [&event](const entry& e) { return e.remote == event; });
    if (found == waiting_.end())
        return false;
    waiting_.erase(found);
    return true;
}

std::size_t hold_waits::remote_size() const
{
    return static_cast<std::size_t>(std::count_if(
        waiting_.begin(), waiting_.end(), [](const entry& e) { return static_cast<bool>(e.remote); }));
}
