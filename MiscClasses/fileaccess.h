#pragma once

// A thin handle over a POSIX file descriptor. The destructor does not close:
// callers close explicitly (see fileaccess::close).

#include <cstddef>
#include <cstdint>
#include <string>

namespace fileopenmode {
enum fileopenmode : int
{
    READ = 0,
    WRITE = 1,
    READ_WRITE = 2
};
}

namespace filesharemode {
// 0 takes a shared lock for readers, 5 an exclusive lock for writers; the
// others take no lock on this platform.
enum filesharemode : int
{
    SHARE_NONE = 0,
    SHARE_READ = 1,
    SHARE_WRITE = 2,
    SHARE_DELETE = 3,
    SHARE_ALL = 4,
    EXCLUSIVE = 5
};
} // namespace filesharemode

namespace filecreatemode {
enum filecreatemode : int
{
    OPEN_EXISTING = 0,
    OPEN_ALWAYS = 1,
    CREATE_NEW = 2,
    CREATE_ALWAYS = 3
};
}

namespace filemovemode {
enum file_move_mode : int
{
    BEGIN = 0,
    CURRENT = 1,
    END = 2
};
}

class fileaccess
{
public:
    fileaccess() = default;
    fileaccess(const fileaccess&) = delete;
    fileaccess& operator=(const fileaccess&) = delete;
    ~fileaccess() = default;

    // Never follows a symbolic link; a lock held elsewhere makes it fail at
    // once instead of waiting. A file it creates gets `permissions` less the
    // umask (temporary files of ours pass 0600). On failure errno tells why.
    bool open(const std::string& path, fileopenmode::fileopenmode openmode,
              filesharemode::filesharemode sharemode, filecreatemode::filecreatemode createmode,
              unsigned int permissions = 0666);
    // Sets the permission bits of the open file.
    bool set_permissions(unsigned int permissions);
    // The mode an ordinary new file gets here: 0666 less the process umask.
    static unsigned int new_file_mode();
    // False with the end-of-file flag when no byte was read.
    bool read(void* buffer, std::size_t size, std::size_t* read_count = nullptr);
    // One system write; a short write is an error.
    bool write(const void* buffer, std::size_t size, std::size_t* written_count = nullptr);
    // One system write at `offset`, the file position left where it was; a
    // short write is an error.
    bool write_at(std::uint64_t offset, const void* buffer, std::size_t size);
    bool seek(std::int64_t offset, filemovemode::file_move_mode movemode);
    bool close();
    // Cuts or extends the open file to `size` bytes; no system call when the
    // file is known to have that length already (made by this handle and
    // written only through write_at since).
    bool resize(std::uint64_t size);

    bool eof() const { return eof_; }
    bool error() const { return error_; }

private:
    void clear_flags()
    {
        eof_ = false;
        error_ = false;
    }

    int descriptor_ = -1;
    bool eof_ = false;
    bool error_ = false;
    // The file's length, while every change to it went through this handle.
    bool length_known_ = false;
    std::uint64_t length_ = 0;
};

// Closes a fileaccess when the scope ends, since the handle never closes
// itself.
class fileaccess_closer
{
public:
    explicit fileaccess_closer(fileaccess& file) : file_(file) {}
    fileaccess_closer(const fileaccess_closer&) = delete;
    fileaccess_closer& operator=(const fileaccess_closer&) = delete;
    ~fileaccess_closer() { file_.close(); }

private:
    fileaccess& file_;
};
