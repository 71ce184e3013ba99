/*
 * Computes the MD5 of a file together with its master block digests, and resumes from a kept
 * record when the beginning of the file is unchanged. The record holds the MD5 state after each
 * whole master block, so hashing can go on from the first block that differs. Quick digests find
 * that block, the master MD5 digests confirm it, and the file's version is compared before and
 * after the reading. Results go to a store limited in files and states; where a check fails the
 * record is dropped and the file is hashed plainly.
 */
#include "transfer/md5resume.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/fileaccess.h"
#include "MiscClasses/md5methods.h"
#include "transfer/blockshandler.h"
#include "transfer/fullread.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <openssl/evp.h>
#include <sys/stat.h>

namespace md5resume {

namespace {

struct ctx_release
{
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using ctx_ptr = std::unique_ptr<EVP_MD_CTX, ctx_release>;

// Takes a snapshot, so that the running context can be updated further without changing the kept
// state. Returns null on failure. The const type keeps holders from continuing on the snapshot
// itself; they have to copy it.
std::shared_ptr<const EVP_MD_CTX> copy_of(const EVP_MD_CTX* from)
{
    ctx_ptr copy(EVP_MD_CTX_new());
    if (!copy || EVP_MD_CTX_copy_ex(copy.get(), from) != 1)
        return nullptr;
    return std::shared_ptr<const EVP_MD_CTX>(copy.release(), ctx_release());
}

// Uses the context up. An empty string stands for failure, which callers test for.
std::string finish(EVP_MD_CTX* ctx)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx, digest, &length) != 1)
        return std::string();
    return conversions::array_to_hex_string(digest, length);
}

constexpr std::size_t block = static_cast<std::size_t>(blockshandler::master_block_size);

// How many of the first `limit` master blocks have the quick digests of the
// record; -1 when the file cannot be read.
long same_quick_blocks(const std::string& path, const std::vector<std::uint64_t>& quick, std::size_t limit)
{
    fileaccess file;
    if (!file.open(path, fileopenmode::READ, filesharemode::SHARE_ALL, filecreatemode::OPEN_EXISTING))
        return -1;
    fileaccess_closer closer(file);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[block]);
    std::size_t same = 0;
    while (same < limit) {
        std::size_t got = 0;
        if (!read_full(file, buffer.get(), block, got))
            return -1;
        // limit must not exceed the size of quick. Counting stops at the first difference, since
        // an MD5 state is only usable if everything before it is unchanged; a short block means
        // the file has become shorter.
        if (got < block || quick_digest(buffer.get(), got) != quick[same])
            break;
        ++same;
    }
    return static_cast<long>(same);
}

// Hashes the file from master block `from` on, starting from `start` (the
// state after the blocks before it, null from the beginning), adding the
// state after each whole master block to `after` and the quick digest of
// each block to `quick`.
std::string hash_from(const std::string& path, std::size_t from, const EVP_MD_CTX* start,
                      std::vector<std::shared_ptr<const EVP_MD_CTX>>& after,
                      std::vector<std::uint64_t>& quick)
{
    fileaccess file;
    if (!file.open(path, fileopenmode::READ, filesharemode::SHARE_ALL, filecreatemode::OPEN_EXISTING))
        return std::string();
    fileaccess_closer closer(file);
    // With from at 3, reading starts at the fourth block, and start must be the state after the
    // first three.
    const std::uint64_t offset = static_cast<std::uint64_t>(from) * block;
    if (offset > 0 && !file.seek(static_cast<std::int64_t>(offset), filemovemode::BEGIN))
        return std::string();
    ctx_ptr ctx(EVP_MD_CTX_new());
    if (!ctx)
        return std::string();
    // The given state is copied into a context of its own, so the kept one stays as it is and can
    // serve again.
    if (start != nullptr ? EVP_MD_CTX_copy_ex(ctx.get(), start) != 1
                         : EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1)
        return std::string();
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[block]);
    for (;;) {
        // A block at a time, digested in pieces while they are still in cache.
        std::size_t got = 0;
        while (got < block) {
            const std::size_t want = std::min(blockshandler::read_piece_size, block - got);
            std::size_t n = 0;
            // read_full sets n to what it got, so less than was wanted means the end of the file
            // and not a passing short read.
            if (!read_full(file, buffer.get() + got, want, n))
                return std::string();
            if (n > 0 && EVP_DigestUpdate(ctx.get(), buffer.get() + got, n) != 1)
                return std::string();
            got += n;
            if (n < want)
                break;
        }
        // The last, partial block gets a quick digest but no state. A file of 2.5 blocks ends with
        // three quick digests and two states; one of exactly two blocks gets two of each, as the
        // last pass reads nothing.
        if (got > 0)
            quick.push_back(quick_digest(buffer.get(), got));
        if (got < block)
            break;
        std::shared_ptr<const EVP_MD_CTX> state = copy_of(ctx.get());
        if (!state)
            return std::string();
        after.push_back(std::move(state));
    }
    return finish(ctx.get());
}

} // namespace

// Device and inode tell which file it is; size and time tell whether its content may have changed.
bool file_version::operator==(const file_version& other) const
{
    return device == other.device && inode == other.inode && size == other.size && mtime_ns == other.mtime_ns;
}

bool version_of(const std::string& path, file_version& out)
{
    struct stat status
    {
    };
    if (::stat(path.c_str(), &status) != 0)
        return false;
    out.device = static_cast<std::uint64_t>(status.st_dev);
    out.inode = static_cast<std::uint64_t>(status.st_ino);
    out.size = static_cast<std::uint64_t>(status.st_size);
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
    out.mtime_ns = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return true;
}

// The shared pointer keeps the record alive for the caller even if another thread replaces or
// drops the entry meanwhile. A lookup does not move the entry forward, so age counts from the last
// keep.
std::shared_ptr<const record> store::find(const std::string& path) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const entry& e : entries_)
        if (e.path == path)
            return e.kept;
    return nullptr;
}

void store::keep(const std::string& path, std::shared_ptr<const record> kept)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // The old entry goes first, so a null or oversized record still clears what was stored for the
    // path.
    entries_.remove_if([&](const entry& e) { return e.path == path; });
    if (!kept || kept->after.size() > max_states)
        return;
    entries_.push_front(entry{path, std::move(kept)});
    std::size_t total = 0;
    std::size_t count = 0;
    // Walks from newest to oldest and cuts off the first entry that breaks a limit along with
    // those behind it. If the limit were 100 states, entries of 40, 50 and 30 would add up to 120
    // at the third, and that one would go.
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        total += it->kept->after.size();
        if (++count > max_files || total > max_states) {
            entries_.erase(it, entries_.end());
            break;
        }
    }
}

void store::forget(const std::string& path)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    entries_.remove_if([&](const entry& e) { return e.path == path; });
}

std::size_t store::states() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    std::size_t total = 0;
    for (const entry& e : entries_)
        total += e.kept->after.size();
    return total;
}

store& shared_store()
{
    // Created on first use, which the language makes thread-safe; the store then locks for itself.
    static store kept;
    return kept;
}

// A fast comparison value, not a cryptographic digest, so equal values only suggest equal blocks.
// Words are read in the machine's own byte order, so the values are not meant to be compared
// between different kinds of machines.
std::uint64_t quick_digest(const unsigned char* data, std::size_t length)
{
    // Four independent multiply-rotate lanes over 8-byte words, then the rest byte by byte.
    constexpr std::uint64_t p1 = 0x9E3779B185EBCA87ULL;
    constexpr std::uint64_t p2 = 0xC2B2AE3D27D4EB4FULL;
    auto round = [](std::uint64_t acc, std::uint64_t word) {
        acc += word * p2;
        acc = (acc << 31) | (acc >> 33);
        return acc * p1;
    };
    std::uint64_t lanes[4] = {p1 + p2, p2, 0, 0 - p1};
    std::size_t at = 0;
    for (; at + 32 <= length; at += 32)
        for (int l = 0; l < 4; ++l) {
            std::uint64_t word;
            // memcpy because the data need not be aligned for 8-byte access.
            std::memcpy(&word, data + at + 8 * l, sizeof word);
            lanes[l] = round(lanes[l], word);
        }
    // Starting from the length makes inputs of different sizes begin differently. For 70 bytes,
    // the lanes take 64 and the loop below the other 6.
    std::uint64_t h = length;
    for (const std::uint64_t lane : lanes)
        h = round(h, lane);
    for (; at < length; ++at)
        h = round(h, data[at]);
    h ^= h >> 33;
    h *= p2;
    return h ^ (h >> 29);
}

// Fills masters and returns the MD5. If it falls back to the plain hash, masters is empty and
// resumed_at stays 0, so the caller must not count on block digests.
std::string hash(const std::string& path, store& kept, md5hashlist& masters, std::size_t* resumed_at)
{
    if (resumed_at != nullptr)
        *resumed_at = 0;
    masters.clear();
    file_version before;
    if (!version_of(path, before))
        return md5methods::hash(path); // says why the file cannot be read, where it exists
    const std::shared_ptr<const record> old = kept.find(path);
    // Another file at the same path shares no history with the record.
    const bool same_file = old && old->version.device == before.device && old->version.inode == before.inode;
    const std::size_t whole_blocks = static_cast<std::size_t>(before.size / block);
    // Limited by the shortest of the record's lists and by the whole blocks the file has now, so
    // no index below can run past any of them.
    const std::size_t limit =
        same_file ? std::min({old->after.size(), old->masters.size(), old->quick.size(), whole_blocks}) : 0;

    // The master digests are read on their own thread, beside the MD5.
    std::future<md5hashlist*> reading =
        std::async(std::launch::async, [&path] { return blockshandler::get_master_blocks_md5(path); });
    // Where the quick digests differ first, the MD5 goes on from the record.
    const long quick_same = limit > 0 ? same_quick_blocks(path, old->quick, limit) : 0;
    std::size_t from = quick_same > 0 ? static_cast<std::size_t>(quick_same) : 0;

    auto fresh = std::make_shared<record>();
    fresh->version = before;
    // May run twice, so it clears the lists first. For first at 3 it takes over three states and
    // three quick digests, and the third state is where hashing goes on.
    auto hash_from_block = [&](std::size_t first) {
        fresh->after.clear();
        fresh->quick.clear();
        if (first > 0) {
            const auto taken = static_cast<std::ptrdiff_t>(first);
            fresh->after.assign(old->after.begin(), old->after.begin() + taken);
            fresh->quick.assign(old->quick.begin(), old->quick.begin() + taken);
        }
        return hash_from(path, first, first > 0 ? fresh->after.back().get() : nullptr, fresh->after,
                         fresh->quick);
    };
    std::string md5 = hash_from_block(from);
    // Waits for the other thread, which uses path by reference, and takes ownership of the list it
    // returns.
    const std::unique_ptr<md5hashlist> read(reading.get());
    if (read)
        masters = *read;
    // The blocks taken over must be the record's by their MD5 digests too.
    if (!md5.empty() && from > 0 &&
        (masters.size() < from ||
         !std::equal(masters.begin(), masters.begin() + static_cast<std::ptrdiff_t>(from),
                     old->masters.begin()))) {
        // The quick digests agreed but the MD5 digests did not, so the states taken over belong to
        // other content and the whole file is hashed again.
        from = 0;
        md5 = hash_from_block(0);
    }
    file_version after;
    // Rounds up, so 2.5 blocks count as 3 and an empty file as 0.
    const std::size_t blocks = static_cast<std::size_t>((before.size + block - 1) / block);
    // The two threads read the file separately, so a write in between could give them different
    // contents. Only an unchanged version and matching block counts let the two results stand
    // together.
    if (md5.empty() || !read || !version_of(path, after) || after != before || masters.size() != blocks ||
        fresh->quick.size() != blocks) {
        // The digests and the MD5 may describe different contents: nothing is kept.
        kept.forget(path);
        // One more whole read, which also says why a file cannot be read.
        masters.clear();
        return md5methods::hash(path);
    }
    if (resumed_at != nullptr)
        *resumed_at = from;
    fresh->masters = masters;
    // Smaller files are not worth a place in the store, and dropping the path also removes a
    // record from when the file was larger.
    if (before.size >= store::min_size)
        kept.keep(path, std::move(fresh));
    else
        kept.forget(path);
    return md5;
}

} // namespace md5resume
