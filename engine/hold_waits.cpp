#include "engine/hold_waits.h"

#include <algorithm>

void hold_waits::wait(const std::string& path, const remote_ptr& download)
{
    waiting_.push_back({path, download, {}});
}

void hold_waits::wait(const std::string& path, const local_ptr& upload)
{
    waiting_.push_back({path, {}, upload});
}

hold_waits::released hold_waits::release(const std::string& path)
{
    released out;
    const auto kept = std::stable_partition(waiting_.begin(), waiting_.end(),
                                            [&path](const entry& e) { return e.path != path; });
    for (auto it = kept; it != waiting_.end(); ++it) {
        if (it->download)
            out.downloads.append(it->download);
        if (it->upload)
            out.uploads.append(it->upload);
    }
    waiting_.erase(kept, waiting_.end());
    return out;
}
