#pragma once

#include <cstdint>
#include <limits>
#include <mutex>

// The largest file id either file table of the folder cache may hold, so
// that the guid of a file no row can name yet (every file a first
// synchronisation downloads) is known empty without a read. The bound is
// read once per opening of the reading connection; rows queued through the
// facade raise it before they can be written, and every other write of file
// rows has it read again.
class file_id_bound
{
public:
    // Stamp taken before the bound is read: it is kept only when no write
    // forgot it since.
    std::uint64_t stamp() const;
    // The bound kept for that opening of the connection.
    bool find(std::uint64_t opening, long long& bound) const;
    void keep(std::uint64_t since, std::uint64_t opening, long long bound);
    // A row of that id may be written from now on.
    void raise(long long id);
    // Rows of any id may have been written.
    void forget();

    static constexpr long long NO_ROW = std::numeric_limits<long long>::min();

private:
    mutable std::mutex mutex_;
    std::uint64_t stamp_ = 0;
    std::uint64_t opening_ = 0;
    bool known_ = false;
    long long read_ = NO_ROW;
    // Ids queued for writing, whatever the opening: a bound read before
    // their commit still covers them.
    long long raised_ = NO_ROW;
};
