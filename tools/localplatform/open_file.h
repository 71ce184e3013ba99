#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace ruvedtest {

// A file opened for reading, closed with its last owner. A reply that sends
// a slice of it keeps the content it had when opened, even if the file is
// replaced or removed meanwhile.
class OpenFile
{
public:
    // Null when the file cannot be opened.
    static std::shared_ptr<const OpenFile> open(const std::string& path);
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    std::uint64_t size() const { return size_; }
    // Exactly `length` bytes from `offset`; false on a read error or a short file.
    bool read_at(char* out, std::size_t length, std::uint64_t offset) const;

private:
    OpenFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    int fd_;
    std::uint64_t size_;
};

} // namespace ruvedtest
