/*
 * Keeps one relevance verdict per folder behind a mutex and hands out copies.
 */
#include "engine/relevance_verdicts.h"

void relevance_verdicts::remember(int taskId, long long folderId, bool relevant)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // The key is the folder id alone, so a verdict from another task also keeps a new one out.
    verdicts_.try_emplace(folderId, verdict{taskId, folderId, relevant});
}

bool relevance_verdicts::find(long long folderId, verdict& out) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = verdicts_.find(folderId);
    if (found == verdicts_.end())
        return false;
    out = found->second;
    return true;
}

void relevance_verdicts::forget_all()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    verdicts_.clear();
}
