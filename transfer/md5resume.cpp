#include "transfer/md5resume.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/fileaccess.h"
#include "MiscClasses/md5methods.h"
#include "transfer/blockshandler.h"
#include "transfer/fullread.h"

#include <algorithm>
#include <condition_variable>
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

std::shared_ptr<const EVP_MD_CTX> copy_of(const EVP_MD_CTX* from)
{
    ctx_ptr copy(EVP_MD_CTX_new());
    if (!copy || EVP_MD_CTX_copy_ex(copy.get(), from) != 1)
        return nullptr;
    return std::shared_ptr<const EVP_MD_CTX>(copy.release(), ctx_release());
}

std::string finish(EVP_MD_CTX* ctx)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx, digest, &length) != 1)
        return std::string();
    return conversions::array_to_hex_string(digest, length);
}

// Hashes the file from master block `from` on, starting from `start` (the
// state after the blocks before it, null from the beginning), adding the
// state after each whole master block to `after`.
std::string hash_from(const std::string& path, std::size_t from, const EVP_MD_CTX* start,
                      std::vector<std::shared_ptr<const EVP_MD_CTX>>& after)
{
    fileaccess file;
    if (!file.open(path, fileopenmode::READ, filesharemode::SHARE_ALL, filecreatemode::OPEN_EXISTING))
        return std::string();
    fileaccess_closer closer(file);
    const std::uint64_t offset = static_cast<std::uint64_t>(from) * blockshandler::master_block_size;
    if (offset > 0 && !file.seek(static_cast<std::int64_t>(offset), filemovemode::BEGIN))
        return std::string();
    ctx_ptr ctx(EVP_MD_CTX_new());
    if (!ctx)
        return std::string();
    if (start != nullptr ? EVP_MD_CTX_copy_ex(ctx.get(), start) != 1
                         : EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1)
        return std::string();
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[blockshandler::read_piece_size]);
    std::uint64_t in_block = 0;
    for (;;) {
        std::size_t got = 0;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(
            blockshandler::read_piece_size, blockshandler::master_block_size - in_block));
        if (!read_full(file, buffer.get(), want, got))
            return std::string();
        if (got > 0 && EVP_DigestUpdate(ctx.get(), buffer.get(), got) != 1)
            return std::string();
        in_block += got;
        if (in_block == blockshandler::master_block_size) {
            std::shared_ptr<const EVP_MD_CTX> state = copy_of(ctx.get());
            if (!state)
                return std::string();
            after.push_back(std::move(state));
            in_block = 0;
        }
        if (got < want)
            break;
    }
    return finish(ctx.get());
}

} // namespace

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
    out.mtime_ns = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return true;
}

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
    entries_.remove_if([&](const entry& e) { return e.path == path; });
    if (!kept || kept->after.size() > max_states)
        return;
    entries_.push_front(entry{path, std::move(kept)});
    std::size_t total = 0;
    std::size_t count = 0;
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
    static store kept;
    return kept;
}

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
    const std::size_t whole_blocks = static_cast<std::size_t>(before.size / blockshandler::master_block_size);
    const std::size_t limit =
        same_file ? std::min({old->after.size(), old->masters.size(), whole_blocks}) : 0;

    // The master digests are read on their own thread; the MD5 starts as
    // soon as the first block that differs from the record is known.
    std::mutex mutex;
    std::condition_variable seen_more;
    std::size_t same = 0;
    bool decided = limit == 0;
    bool masters_done = false;
    const blockshandler::master_observer each = [&](const std::string& digest) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (decided)
            return;
        if (digest == old->masters[same])
            ++same;
        else
            decided = true;
        decided = decided || same == limit;
        if (decided)
            seen_more.notify_all();
    };
    std::future<md5hashlist*> reading = std::async(std::launch::async, [&] {
        // The waiting side is woken however the reading ends.
        struct done_mark
        {
            std::mutex& mutex;
            std::condition_variable& seen_more;
            bool& done;
            ~done_mark()
            {
                const std::lock_guard<std::mutex> lock(mutex);
                done = true;
                seen_more.notify_all();
            }
        } mark{mutex, seen_more, masters_done};
        return blockshandler::get_master_blocks_md5(path, each);
    });
    std::size_t from = 0;
    {
        std::unique_lock<std::mutex> lock(mutex);
        seen_more.wait(lock, [&] { return decided || masters_done; });
        from = decided ? same : 0; // masters that ended early read a file that changed
    }

    auto fresh = std::make_shared<record>();
    fresh->version = before;
    if (from > 0)
        fresh->after.assign(old->after.begin(), old->after.begin() + static_cast<std::ptrdiff_t>(from));
    const std::string md5 =
        hash_from(path, from, from > 0 ? fresh->after.back().get() : nullptr, fresh->after);
    const std::unique_ptr<md5hashlist> read(reading.get());
    if (read)
        masters = *read;
    file_version after;
    const std::size_t blocks = static_cast<std::size_t>((before.size + blockshandler::master_block_size - 1) /
                                                        blockshandler::master_block_size);
    if (md5.empty() || !read || !version_of(path, after) || after != before || masters.size() != blocks) {
        // The digests and the MD5 may describe different contents: nothing is kept.
        kept.forget(path);
        // One more whole read, which also says why a file cannot be read.
        masters.clear();
        return md5methods::hash(path);
    }
    if (resumed_at != nullptr)
        *resumed_at = from;
    fresh->masters = masters;
    if (before.size >= store::min_size)
        kept.keep(path, std::move(fresh));
    else
        kept.forget(path);
    return md5;
}

} // namespace md5resume
