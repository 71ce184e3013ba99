#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

// Items of the disk the client leaves out of the synchronisation and why:
// a symbolic link, a name the platform refuses, a twin in another letter
// case or another Unicode spelling, an item outside every synchronised platform folder (at the task
// folder's top, directly in a space, or in a folder that is not synchronised).
// What the status tells the user; an item gone from the disk leaves the count.
class notsynced_items
{
public:
    enum class reason
    {
        symbolic_link,
        invalid_name,
        case_twin,
        composition_twin,
        outside_synchronised_folders,
    };
    static const char* text(reason why);

    static notsynced_items& instance();

    void record(const std::string& path, reason why);
    void forget(const std::string& path);
    // Counts by reason of the items still on the disk (looked at again at
    // most once a `recheck` period, so that a large count costs little).
    std::map<reason, std::size_t> counts();
    void clear();

    std::chrono::milliseconds recheck{std::chrono::seconds(30)};

private:
    void take(reason why); // one item of that reason less

    std::mutex mutex_;
    std::map<std::string, reason> items_;
    std::map<reason, std::size_t> counted_;
    std::chrono::steady_clock::time_point checked_{};
};
