#pragma once

#include <cstdint>
#include <string>

namespace syncmode {
enum syncmode : int
{
    OneWayFromServer = 0,
    OneWayFromClient = 1,
    TwoWays = 2
};
} // namespace syncmode

namespace brinx {
namespace override_mode {
enum override_mode : int
{
    NoOverride = 0,
    OverrideLocal = 1,
    OverrideRemote = 2,
    OverrideAuto = 3
};
} // namespace override_mode
} // namespace brinx

namespace filewatchertype {
enum filewatchertype : int
{
    Automatic = 0,
    Poller = 1,
    Native = 2
};
} // namespace filewatchertype

// One configured sync task: a local folder paired with a folder of the
// account. A plain value, copied whole and owned by whoever holds it.
struct syncjob
{
    int id = 0; // 0 until the database assigns one
    std::string local_folder;
    std::int64_t remote_folder_id = 0;
    brinx::override_mode::override_mode override_mode = brinx::override_mode::NoOverride;
    syncmode::syncmode sync_mode = syncmode::TwoWays;
    filewatchertype::filewatchertype filewatcher_type = filewatchertype::Automatic;
    std::string init_priority = "none";
};

// The names under which the values are stored.
const char* filewatchertype_name(filewatchertype::filewatchertype type);
