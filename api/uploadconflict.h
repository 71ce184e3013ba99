#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/FileInfoCustom.h"
#include "transfer/signaturetable.h"

// Outcome of the conflict checks before an upload or a download.
namespace uploadconflicttype {
enum uploadconflicttype : int
{
    None = 0,
    FileCreated = 1,
    FileModified = 2,
    FileDeleted = 3,
    PermissionDenied = 4,
    ManagerMissing = 6,
    HashFailed = 7,
    VersionsUnavailable = 8,
    BaseFolder = 9,
    UnknownRoot = 10,
    ParentUnknown = 11,
    RemoteInfoUnavailable = 12,
    PaymentRequired = 13
};
} // namespace uploadconflicttype

// `handled`: for an upload, true when the conflict was settled here (the
// upload is abandoned); for a download, true when the destination may be
// overwritten.
struct uploadconflict
{
    int type = uploadconflicttype::None;
    bool handled = true;
    // An upload the platform had no file for: one that shows up under its
    // name before the send is another member's, not an older version.
    bool platform_had_none = false;
};

// What the platform answered to an upload check.
namespace filecheckstate {
enum filecheckstate : int
{
    Exists = 0,
    Resume = 1,
    Delta = 2,
    Absent = 3,
    Forbidden = 4,
    Locked = 5,
    InsufficientStorage = 6,
    InvalidName = 7
};
} // namespace filecheckstate

struct filecheckresult
{
    int state = filecheckstate::Absent;
    std::unique_ptr<FileInfoCustom> file; // Exists and Delta
    std::unique_ptr<md5hashlist> hashes;  // Delta
    std::uint64_t length = 0;             // Resume: body bytes the platform holds
};
