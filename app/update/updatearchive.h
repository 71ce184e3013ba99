#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The update package: a POSIX tar archive (ustar) of regular files and
// folders, unpacked only below a fresh folder of the updates folder.
namespace updatearchive {

struct entry
{
    std::string path; // relative, "/"-separated, every part a safe name
    bool folder = false;
    bool executable = false;
    std::size_t offset = 0; // of the content inside the archive
    std::size_t size = 0;
};

enum class refusal
{
    none,
    malformed,    // a header or size that does not fit
    link,         // a symbolic or hard link
    unknown_type, // a device, a pipe, or an extension header
    unsafe_path   // absolute, "." or "..", an empty part, a NUL
};

// Reads every header; any link, special entry or unsafe path refuses the
// whole archive before anything is written.
refusal read(const std::string& archive, std::vector<entry>& entries);

// Writes the entries below `folder`, which must not exist yet (made 0700).
// Files are created anew (never through a link); executables get 0700,
// other files 0600. On any failure the folder is removed and false returned.
bool unpack(const std::string& archive, const std::vector<entry>& entries, const std::string& folder);

// The refusal in the log's words.
std::string describe(refusal why);

} // namespace updatearchive
