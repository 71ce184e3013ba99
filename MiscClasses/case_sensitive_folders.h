#pragma once

// Folders lately seen to tell letter case apart: a name's other case was
// missing there. The exact-case check of a name in such a folder needs no
// second look at the disk for a short while; a folder that folds case is
// never remembered, so it is looked at each time.
#include "MiscClasses/steady_ms.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

class case_sensitive_folders
{
public:
    using clock_ms = std::function<std::int64_t()>;

    // Entries live `lifetime_ms`; at most `capacity` are kept.
    explicit case_sensitive_folders(std::int64_t lifetime_ms = 1000, std::size_t capacity = 256,
                                    clock_ms now = steady_ms);

    bool known(const std::string& folder) const;
    void remember(const std::string& folder);

    // The process's own, used by the file system's case check.
    static case_sensitive_folders& get_instance();

private:
    const std::int64_t lifetime_ms_;
    const std::size_t capacity_;
    const clock_ms now_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::int64_t> seen_;
};
