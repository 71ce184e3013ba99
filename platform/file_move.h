#pragma once

#include <functional>
#include <string>

namespace platform {

// The rename step of move_path: 0 on success, else an errno value. Tests
// install one that fails (EXDEV, EIO...) to exercise the fallbacks.
using rename_function = std::function<int(const std::string& from, const std::string& to)>;
void set_rename_function(rename_function function);
void reset_rename_function();

// Moves `source` to `destination`, replacing what is there:
// - a file over a file is one atomic rename;
// - a folder destination (or a change between file and folder) is set aside
//   first and put back when the move fails;
// - across file systems the item is copied, synced and renamed into place,
//   then the source is removed.
// The destination is never lost on a failed move. On failure, `error`
// receives a description.
bool move_path(const std::string& source, const std::string& destination, std::string& error);

// Renames `from` to `to` only while nothing is at `to`, in one step where the
// file system has the kernel's no-replace rename (else after a look). False
// with errno set when refused (EEXIST: `to` is taken) or failed.
bool rename_if_free(const std::string& from, const std::string& to);

} // namespace platform
