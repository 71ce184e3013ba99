#pragma once

// The downloads' room check reads the free space of the destination folder
// and of the temporary folder for each file. A reading that left a wide
// margin is reused for a short while, so a run of small downloads reads
// each volume about twice a second instead of twice per file; a volume close
// to full, or a large file, is read at each check.
#include "MiscClasses/steady_ms.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

class free_space_memo
{
public:
    // The free bytes of the volume holding a path (false when unknown).
    using reader = std::function<bool(const std::string&, std::uint64_t&)>;
    using clock_ms = std::function<std::int64_t()>;

    static constexpr std::int64_t default_lifetime_ms = 500;
    static constexpr std::uint64_t default_margin = std::uint64_t(1) << 30;

    explicit free_space_memo(reader read, clock_ms now = steady_ms,
                             std::int64_t lifetime_ms = default_lifetime_ms,
                             std::uint64_t margin = default_margin);

    // True when the volume holding `folder` has no room for `size` bytes; false
    // too when its free space cannot be read.
    bool lacks(const std::string& folder, std::uint64_t size);

private:
    struct reading
    {
        std::uint64_t bytes = 0;
        std::int64_t at = 0;
    };

    const reader read_;
    const clock_ms now_;
    const std::int64_t lifetime_ms_;
    const std::uint64_t margin_;
    std::mutex mutex_;
    std::unordered_map<std::string, reading> readings_;
};
