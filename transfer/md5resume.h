#pragma once

#include "transfer/signaturetable.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <openssl/types.h>
#include <string>
#include <vector>

// The whole-file MD5 of files the client uploads, kept as it stands after
// each whole master block: a new version that keeps its first blocks goes on
// from the state after them instead of hashing the whole file again.
namespace md5resume {

// What tells one version of a file on the disk from another.
struct file_version
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const file_version& other) const;
    bool operator!=(const file_version& other) const { return !(*this == other); }
};

// False when the file cannot be stated.
bool version_of(const std::string& path, file_version& out);

// A cheap digest of one block, only to find quickly where a new version
// starts to differ; the MD5 block digests confirm it.
std::uint64_t quick_digest(const unsigned char* data, std::size_t length);

// One hashed version: its master digests and the MD5 state after each whole one.
struct record
{
    file_version version;
    std::vector<std::string> masters;
    std::vector<std::uint64_t> quick;                     // quick[i]: quick_digest of master i
    std::vector<std::shared_ptr<const EVP_MD_CTX>> after; // after[i]: state after masters 0..i
};

// The records of the last files hashed, a few at most, by path.
class store
{
public:
    static constexpr std::size_t max_files = 8;
    static constexpr std::size_t max_states = 32768; // all records together
    // Files smaller than this hash faster than they are worth keeping.
    static constexpr std::uint64_t min_size = 8 * 0x100000;

    std::shared_ptr<const record> find(const std::string& path) const;
    void keep(const std::string& path, std::shared_ptr<const record> kept);
    void forget(const std::string& path);
    std::size_t states() const;

private:
    struct entry
    {
        std::string path;
        std::shared_ptr<const record> kept;
    };
    mutable std::mutex mutex_;
    std::list<entry> entries_; // most recent first
};

// The one store of the client's process.
store& shared_store();

// The MD5 of the file at `path` and its master digests (into `masters`),
// going on from a record of the same file where its first blocks match (as
// their MD5 digests confirm once read; else it hashes the whole file), and
// keeping the new version's record. Where the file changed while it was
// read, nothing is kept, `masters` is left empty and the MD5 is that of one
// more whole read. "" when the file cannot be read. `resumed_at` (optional) gets the master block the
// hashing started from.
std::string hash(const std::string& path, store& kept, md5hashlist& masters,
                 std::size_t* resumed_at = nullptr);

} // namespace md5resume
