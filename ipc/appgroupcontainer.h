#pragma once

#include <cstddef>
#include <string>

// The app-group container shared with the file-manager extension and the
// files in it. Folders are 0700 and files 0600, both the user's own; a link,
// a foreign owner or a file of another kind in their place is refused.
namespace appgroupcontainer {

// The container with its "IPC" folder, ready for use; empty (and why) when
// it cannot be made or is not ours.
std::string prepare(std::string* why = nullptr);
// The folder of the channel's files, inside the container.
constexpr const char* ipc_folder_name = "IPC";
std::string ipc_folder(const std::string& container);

// One folder: created 0700 when absent (its parents too), opened without
// following a link, the user's own, and brought back to 0700.
bool private_folder(const std::string& path, std::string* why = nullptr);

// Opens a file of the container without following a link and without
// blocking (a FIFO planted there cannot stall the reader); refuses what is
// not a regular file of the user and sets it to 0600. -1 on refusal.
int open_file(const std::string& path, int flags);

// Reads at most `limit` bytes; `too_large` when the file holds more.
// False when the file cannot be opened (most often: it is absent).
bool read_file(const std::string& path, std::size_t limit, std::string& content, bool& too_large);
// Replaces the file as a whole (a sibling renamed over it), 0600.
bool write_file(const std::string& path, const std::string& content);

} // namespace appgroupcontainer
