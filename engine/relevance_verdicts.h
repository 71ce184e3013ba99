#pragma once

#include <mutex>
#include <unordered_map>

// The relevance verdicts of the folders met while a task's events are
// generated: the first verdict per folder stays until the next generation
// starts. Any thread.
class relevance_verdicts
{
public:
    struct verdict
    {
        int taskId = 0;
        long long folderId = 0;
        bool relevant = false;
    };

    // Keeps the verdict unless one is known for the folder already.
    void remember(int taskId, long long folderId, bool relevant);
    // The folder's verdict; false when none is known.
    bool find(long long folderId, verdict& out) const;
    void forget_all();

private:
    mutable std::mutex mutex_;
    std::unordered_map<long long, verdict> verdicts_;
};
