#pragma once

#include <memory>

// Outcome of a file deletion; the folder caches print these names in their log lines.
namespace deletefilereturntype {
enum deletefilereturntype
{
    NotFound = 0,
    Ok = 1,
    Conflicted = 2,
    PermissionDenied = 3,
    PaymentRequired = 4,
    InvalidAccount = 5,
    Unknown = 6
};
}

// Outcome of taking a platform lock on a file.
namespace lockreturntype {
enum lockreturntype
{
    Locked = 0,
    Forbidden = 1,
    AlreadyLocked = 2,
    PaymentRequired = 3,
    Failed = 4
};
}

// The storage quotas that apply to the user and to a folder, in bytes; an
// absent limit is a null pointer.
struct quotainfos
{
    unsigned long long platform_used = 0;
    std::unique_ptr<unsigned long long> platform_quota;
    unsigned long long user_used = 0;
    std::unique_ptr<unsigned long long> user_quota;
    unsigned long long folder_used = 0;
    std::unique_ptr<unsigned long long> folder_quota;
    // The folder that carries the folder quota.
    std::unique_ptr<unsigned long long> quota_folder_id;
};
