#pragma once

// Kind codes carried in the sync-error messages of the bus.

namespace error_type {
enum error_type
{
    path2long = 0,
    path2long_at_init = 1,
    invalid_case = 2,
    insufficient_remote_storage = 3,
    invalid_remote_name = 4,
    insufficient_local_storage = 5,
    insufficient_remote_right = 6
};
} // namespace error_type

namespace remote_storage_error_type {
// Which platform quota a refused upload does not fit in.
enum remote_storage_error_type
{
    folder_quota = 0,
    user_quota = 1,
    platform_space = 2
};
} // namespace remote_storage_error_type
