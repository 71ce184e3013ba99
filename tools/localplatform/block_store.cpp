/*
 * Two parts work here. The store's methods look up and update in-memory maps under one mutex and
 * hand out copies, so no caller holds a reference into a map. The rebuild part starts in
 * apply_block_body: the header is read, the records are walked into a list while in_place_blocks
 * notes where their bytes come from, and rebuild then writes the list on a second thread while the
 * calling thread hashes behind it. A result is returned only when that hash equals the header's
 * MD5; on a mismatch the new file is unlinked.
 */
#include "tools/localplatform/block_store.h"

#include "tools/localplatform/platform_tree.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

namespace ruvedtest {

// The lock is released while the content is hashed, so other callers are not held up by it. Two
// callers asking for the same version at once may therefore both compute the list, and the later
// one stores over the earlier. Content of 2.5 MiB gives three digests, the last over 512 KiB;
// empty content gives an empty list.
std::vector<std::string> BlockStore::master_digests(std::uint64_t id, std::uint32_t version,
                                                    const std::string& content)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto at = digests_.find({id, version});
        if (at != digests_.end())
            return at->second;
    }
    std::vector<std::string> list;
    for (std::uint64_t at = 0; at < content.size(); at += master_block)
        list.push_back(md5_hex(content.substr(at, master_block)));
    std::lock_guard<std::mutex> lock(mutex_);
    digests_[{id, version}] = list;
    return list;
}

std::optional<std::vector<std::string>> BlockStore::known_digests(std::uint64_t id,
                                                                  std::uint32_t version) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at = digests_.find({id, version});
    return at == digests_.end() ? std::nullopt : std::optional<std::vector<std::string>>(at->second);
}

void BlockStore::remember_digests(std::uint64_t id, std::uint32_t version, std::vector<std::string> digests)
{
    std::lock_guard<std::mutex> lock(mutex_);
    digests_[{id, version}] = std::move(digests);
}

// The copied vector shares its MD5 states with the store through shared pointers. They are const
// for that reason: a user copies a state into a context of its own before adding bytes.
std::optional<Md5Progress> BlockStore::known_progress(std::uint64_t id, std::uint32_t version) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at = progress_.find({id, version});
    return at == progress_.end() ? std::nullopt : std::optional<Md5Progress>(at->second);
}

void BlockStore::remember_progress(std::uint64_t id, std::uint32_t version, Md5Progress progress)
{
    std::lock_guard<std::mutex> lock(mutex_);
    progress_[{id, version}] = std::move(progress);
}

std::optional<std::vector<BlockStore::SubSignature>>
BlockStore::known_sub_signatures(std::uint64_t id, std::uint32_t version, std::uint64_t master) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at = sub_signatures_.find({id, version, master});
    return at == sub_signatures_.end() ? std::nullopt : std::optional<std::vector<SubSignature>>(at->second);
}

void BlockStore::remember_sub_signatures(std::uint64_t id, std::uint32_t version, std::uint64_t master,
                                         std::vector<SubSignature> signatures)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sub_signatures_[{id, version, master}] = std::move(signatures);
}

void BlockStore::announce(const std::string& key, Task task)
{
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_[key] = std::move(task);
}

std::optional<BlockStore::Task> BlockStore::task(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at = tasks_.find(key);
    return at == tasks_.end() ? std::nullopt : std::optional<Task>(at->second);
}

// Parts are joined in the order of the calls, so the pieces of one body have to arrive in
// sequence.
bool BlockStore::receive(const std::string& key, const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at = tasks_.find(key);
    if (at == tasks_.end())
        return false;
    at->second.received += bytes;
    return true;
}

void BlockStore::drop(const std::string& key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.erase(key);
}

std::size_t BlockStore::open_tasks() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return tasks_.size();
}

std::map<std::string, BlockStore::Task> BlockStore::tasks() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return tasks_;
}

void BlockStore::cut_next_upload(std::uint64_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    cut_ = bytes;
}

// Reading and clearing happen under one lock, so a cut that was set is handed to a single caller
// and the next one gets nullopt.
std::optional<std::uint64_t> BlockStore::take_cut()
{
    std::lock_guard<std::mutex> lock(mutex_);
    const std::optional<std::uint64_t> cut = cut_;
    cut_.reset();
    return cut;
}

namespace {

// The caller checks that `width` bytes exist at `at`. The cast to unsigned char keeps bytes from
// 0x80 up from being sign-extended over the higher bits. Example: 00 00 01 02 with width 4 gives 1
// * 256 + 2 = 258.
std::uint64_t big_endian(const std::string& bytes, std::size_t at, int width)
{
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::string hex_of(const std::string& bytes)
{
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

// Where the records start, with the header read into `out`; 0 when the header is broken.
std::size_t read_header(const std::string& body, AppliedBody& out, std::uint64_t& size)
{
    if (body.empty())
        return 0;
    out.type = static_cast<unsigned char>(body[0]);
    if (out.type == 0) {
        // The fixed fields take 33 bytes: type 1, id 4, name length 4, MD5 16 and size 8. The name
        // sits between its length and the MD5, so the later offsets move by name_length. With a
        // name of 5 bytes the MD5 is at 14, the size at 30 and the records at 38.
        if (body.size() < 33)
            return 0;
        const std::uint64_t name_length = big_endian(body, 5, 4);
        if (body.size() - 33 < name_length)
            return 0;
        out.id = static_cast<std::uint32_t>(big_endian(body, 1, 4));
        out.name = body.substr(9, name_length);
        out.md5 = hex_of(body.substr(9 + name_length, 16));
        size = big_endian(body, 25 + name_length, 8);
        return 33 + name_length;
    }
    // A new version carries no name, which leaves 1 + 4 + 16 + 8 = 29 bytes. Both layouts return a
    // start above 0, so 0 is free to mean a broken header.
    if (out.type == 1 && body.size() >= 29) {
        out.id = static_cast<std::uint32_t>(big_endian(body, 1, 4));
        out.md5 = hex_of(body.substr(5, 16));
        size = big_endian(body, 21, 8);
        return 29;
    }
    return 0;
}

// Walks the records: `copy(from, position, length)` for a block of the old
// version, `data(bytes, position, length)` for bytes of the body. False on a
// broken record.
template <typename Copy, typename Data>
bool walk_records(const std::string& body, std::size_t at, std::uint64_t old_size, std::uint64_t size,
                  std::string& why, Copy&& copy, Data&& data)
{
    for (;;) {
        // Running out of bytes before an 0xFF is an error even when the last record was whole; a
        // body cut between two records is caught here.
        if (at >= body.size()) {
            why = "no end mark";
            return false;
        }
        const unsigned char code = static_cast<unsigned char>(body[at]);
        if (code == 0xFF) {
            if (at + 1 != body.size()) {
                why = "bytes after the end mark";
                return false;
            }
            return true;
        }
        // Both kinds of record begin with 13 bytes. A copy has its code, a 4-byte block index and
        // an 8-byte position; data has its code, an 8-byte position and a 4-byte length, with the
        // bytes following.
        if (body.size() - at < 13) {
            why = "short record";
            return false;
        }
        if (code == 1 || code == 2) {
            const std::uint64_t block = code == 2 ? BlockStore::master_block : BlockStore::sub_block;
            const std::uint64_t from = big_endian(body, at + 1, 4) * block;
            const std::uint64_t position = big_endian(body, at + 5, 8);
            if (from >= old_size) {
                why = "copy of a block the stored version lacks";
                return false;
            }
            // The last block of the old version may be short. With an old size of 2.5 MiB, code 2
            // and index 2 give from = 2 MiB and a length of 512 KiB instead of 1 MiB.
            const std::uint64_t length = std::min<std::uint64_t>(block, old_size - from);
            // Compared by subtraction, because position is a full 64-bit value from the body and
            // position + length could wrap. The first test must come first, as it keeps size -
            // position from going below zero.
            if (position > size || length > size - position) {
                why = "copy outside the new file";
                return false;
            }
            if (!copy(from, position, length)) {
                why = "cannot copy a block";
                return false;
            }
            at += 13;
        } else if (code == 0) {
            const std::uint64_t position = big_endian(body, at + 1, 8);
            const std::uint64_t length = big_endian(body, at + 9, 4);
            if (body.size() - at - 13 < length || position > size || length > size - position) {
                why = "data record outside the body or the file";
                return false;
            }
            if (!data(body.data() + at + 13, position, length)) {
                why = "cannot write the data";
                return false;
            }
            at += 13 + length;
        } else {
            why = "unknown record";
            return false;
        }
    }
}

// pwrite may take fewer bytes than asked, so the loop goes on from where it stopped. The explicit
// position leaves the descriptor's file offset alone, which lets the reading thread share the
// descriptor.
bool write_at(int fd, const char* bytes, std::uint64_t position, std::uint64_t length)
{
    while (length > 0) {
        const ssize_t written = ::pwrite(fd, bytes, length, static_cast<off_t>(position));
        if (written <= 0)
            return false;
        bytes += written;
        position += static_cast<std::uint64_t>(written);
        length -= static_cast<std::uint64_t>(written);
    }
    return true;
}

bool read_at(int fd, char* bytes, std::uint64_t position, std::uint64_t length)
{
    while (length > 0) {
        const ssize_t got = ::pread(fd, bytes, length, static_cast<off_t>(position));
        // A result of 0 is the end of the file and counts as failure: the whole range has to
        // exist.
        if (got <= 0)
            return false;
        bytes += got;
        position += static_cast<std::uint64_t>(got);
        length -= static_cast<std::uint64_t>(got);
    }
    return true;
}

// Which master blocks of the rebuilt file hold only bytes copied from the
// same place of the old version: such a block, as long as it was there, has
// the digest it had there.
class in_place_blocks
{
public:
    in_place_blocks(std::uint64_t size, std::uint64_t old_size)
        : size_(size), old_size_(old_size),
          blocks_((size + BlockStore::master_block - 1) / BlockStore::master_block)
    {
    }

    // Splits a range at the master-block borders, so each block learns only of its own part. A
    // write of 128 KiB at 960 KiB is noted as 960 to 1024 KiB in block 0 and 1024 to 1088 KiB in
    // block 1. The range must lie inside the new size, which walk_records checks before it calls
    // back; otherwise the index would run past blocks_.
    void written(std::uint64_t position, std::uint64_t length, bool same_place)
    {
        for (std::uint64_t at = position; at < position + length;) {
            block& target = blocks_[at / BlockStore::master_block];
            const std::uint64_t end =
                std::min(position + length, (at / BlockStore::master_block + 1) * BlockStore::master_block);
            if (same_place)
                target.in_place.emplace_back(at, end);
            else
                target.other = true;
            at = end;
        }
    }

    bool unchanged(std::size_t index) const
    {
        const block& target = blocks_[index];
        const std::uint64_t start = index * BlockStore::master_block;
        // Equal ends matter for the last block. If the old version ended at 1.5 MiB and the new
        // one ends at 2 MiB, block 1 is refused even when its first half was copied in place,
        // since the old digest covers fewer bytes.
        const std::uint64_t end = std::min(size_, start + BlockStore::master_block);
        // The old block must have ended at the same place.
        if (target.other || end != std::min(old_size_, start + BlockStore::master_block))
            return false;
        // Copies in place that overlap write the same bytes: only the cover counts.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> parts = target.in_place;
        std::sort(parts.begin(), parts.end());
        std::uint64_t covered = start;
        // With the parts sorted by start, one that begins beyond `covered` proves a gap. Parts 0
        // to 64 KiB and 128 to 192 KiB leave covered at 64 KiB, and 128 is above it. A gap was
        // never written and holds zeros, not the old bytes.
        for (const auto& part : parts) {
            if (part.first > covered)
                return false;
            covered = std::max(covered, part.second);
        }
        return covered == end;
    }

private:
    struct block
    {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> in_place;
        bool other = false;
    };
    const std::uint64_t size_;
    const std::uint64_t old_size_;
    std::vector<block> blocks_;
};

// A copy from the old version, inside the kernel where it can.
bool copy_range(int from_fd, std::uint64_t from, int to_fd, std::uint64_t position, std::uint64_t length,
                std::string& buffer)
{
    // The kernel call moves `in` and `out` forward by what it copied. When it stops early or
    // cannot serve these files, the rest goes through `buffer` from exactly those offsets. The
    // buffer must hold the remaining length; callers give it one master block, the longest copy a
    // record can ask for.
    loff_t in = static_cast<loff_t>(from);
    loff_t out = static_cast<loff_t>(position);
    while (length > 0) {
        const ssize_t done = ::copy_file_range(from_fd, &in, to_fd, &out, length, 0);
        if (done <= 0)
            break;
        length -= static_cast<std::uint64_t>(done);
    }
    return length == 0 || (read_at(from_fd, &buffer[0], static_cast<std::uint64_t>(in), length) &&
                           write_at(to_fd, buffer.data(), static_cast<std::uint64_t>(out), length));
}

constexpr std::uint64_t master = BlockStore::master_block;

// One record of a body, as it is applied to the new file.
struct body_record
{
    bool copy = false;
    std::uint64_t from = 0;      // in the old version, for a copy
    // Points into the body string without owning it, so the body has to outlive the list of
    // records.
    const char* bytes = nullptr; // in the body, for data
    std::uint64_t position = 0;
    std::uint64_t length = 0;
    std::uint64_t end() const { return position + length; }
};

bool apply_record(const body_record& record, int old_fd, int fd, std::string& buffer)
{
    return record.copy ? copy_range(old_fd, record.from, fd, record.position, record.length, buffer)
                       : write_at(fd, record.bytes, record.position, record.length);
}

// True when no two records (in the order of their positions) write the same
// byte: then the order they are applied in does not change the file.
bool apart(const std::vector<body_record>& sorted)
{
    // Comparing neighbours is enough: when each record starts at or after the end of the one
    // before it, the ends never decrease. An empty record inside another one counts as an overlap,
    // which merely selects the body's order.
    for (std::size_t i = 1; i < sorted.size(); ++i)
        if (sorted[i].position < sorted[i - 1].end())
            return false;
    return true;
}

// How far the new file is written, for its reader that follows the writer.
class written_mark
{
public:
    void advance(std::uint64_t to)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The mark never moves back, even if a lower position is reported after a higher one.
        upto_ = std::max(upto_, to);
        changed_.notify_all();
    }
    void fail()
    {
        // Waking the reader here is what ends its wait after a failed write; the position it waits
        // for would never be reached.
        const std::lock_guard<std::mutex> lock(mutex_);
        failed_ = true;
        changed_.notify_all();
    }
    // False when the writer failed.
    bool wait_for(std::uint64_t end)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return failed_ || upto_ >= end; });
        return !failed_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t upto_ = 0;
    bool failed_ = false;
};

// Writes records that do not overlap, by position: first those that reach
// past `from` (where the reader starts), the mark following them, then the
// rest.
bool write_by_position(const std::vector<body_record>& sorted, std::uint64_t from, std::uint64_t size,
                       int old_fd, int fd, written_mark& mark)
{
    std::string buffer(master, '\0');
    // Two passes let the reader start early. With from = 2 MiB, records ending at or below 2 MiB
    // wait for the second pass, because the reader never looks there; one that straddles the
    // border belongs to the first.
    for (const bool followed : {true, false}) {
        for (const body_record& record : sorted) {
            if ((record.end() > from) != followed)
                continue;
            // Since the records are sorted and apart, nothing later in this pass writes below this
            // position. A gap before the record is therefore final, holding the zeros of the
            // extended file, and the reader may pass it before the record is written.
            if (followed)
                mark.advance(record.position);
            if (!apply_record(record, old_fd, fd, buffer)) {
                mark.fail();
                return false;
            }
            if (followed)
                mark.advance(record.end());
        }
        // Covers a gap after the last record, and the case of no record past `from`; without it
        // the reader would wait forever.
        if (followed)
            mark.advance(size);
    }
    return true;
}

// The digests of the given master blocks of the written file.
bool digest_blocks(int fd, std::uint64_t size, const std::vector<std::size_t>& which,
                   std::vector<std::string>& digests)
{
    std::string block;
    for (const std::size_t index : which) {
        const std::uint64_t at = index * master;
        block.resize(static_cast<std::size_t>(std::min(master, size - at)));
        if (!read_at(fd, &block[0], at, block.size()))
            return false;
        digests[index] = md5_hex(block);
    }
    return true;
}

// The new file's MD5 from master block `first` on, read as the writer
// reaches each block.
bool md5_following(int fd, std::uint64_t size, std::size_t first, Md5Runner& runner, written_mark& mark)
{
    std::string block(master, '\0');
    for (std::uint64_t at = first * master; at < size; at += master) {
        const std::size_t length = static_cast<std::size_t>(std::min(master, size - at));
        // The state is recorded only after a full block, as every progress entry stands for a
        // whole number of master blocks. A file of 2.5 MiB ends with two entries, though its last
        // 512 KiB are hashed too.
        if (!mark.wait_for(at + length) || !read_at(fd, &block[0], at, length) ||
            !runner.add(block.data(), length) || (length == master && !runner.mark()))
            return false;
    }
    return true;
}

// What the old version gives the new one.
struct old_version
{
    // The default values mean that there is no old version, or that nothing is known about it;
    // rebuild then hashes everything from the start.
    int fd = -1;
    const std::vector<std::string>* digests = nullptr;
    const Md5Progress* progress = nullptr;
};

// Applies the records to `fd` and reads the new file's MD5, its progress and
// its master-block digests: the MD5 on this thread, following the writes
// made on another, which then digests the blocks not kept from the old
// version. Records that overlap are applied in the body's order first.
bool rebuild(const std::vector<body_record>& records, const old_version& old, int fd, std::uint64_t size,
             const in_place_blocks& blocks, AppliedBody& out, std::string& md5)
{
    const std::size_t count = static_cast<std::size_t>((size + master - 1) / master);
    const auto kept_in_place = [&](std::size_t index) {
        return old.digests != nullptr && index < old.digests->size() && blocks.unchanged(index);
    };
    // The MD5 goes on from the old version's state after the first whole
    // blocks kept in place.
    std::size_t first = 0;
    // Stops at the first block that was not kept, because an MD5 state depends on all bytes before
    // it. With states for two blocks, both kept, and a new size of 2.5 MiB, first becomes 2 and
    // only the last 512 KiB are read for the MD5. Without old digests no block counts as kept, so
    // progress alone is not used.
    while (old.progress != nullptr && first < old.progress->size() && (first + 1) * master <= size &&
           kept_in_place(first))
        ++first;
    // Sized before the second thread starts, so that digest_blocks only fills existing slots. This
    // thread leaves the list alone from then until writer.get() returns.
    out.digests.assign(count, std::string());
    std::vector<std::size_t> to_digest;
    for (std::size_t index = 0; index < count; ++index) {
        if (kept_in_place(index))
            out.digests[index] = (*old.digests)[index];
        else
            to_digest.push_back(index);
    }

    std::vector<body_record> sorted = records;
    std::sort(sorted.begin(), sorted.end(),
              [](const body_record& a, const body_record& b) { return a.position < b.position; });
    const bool any_order = apart(sorted);
    written_mark mark;
    // Where records overlap, the later one in the body must win, so they are applied from
    // `records`, not from `sorted`. All of them are written before the mark is set to the full
    // size, so the reader never waits.
    if (!any_order) {
        std::string buffer(master, '\0');
        for (const body_record& record : records)
            if (!apply_record(record, old.fd, fd, buffer))
                return false;
        mark.advance(size);
    }
    // The task holds references to locals of this function, so it has to end before they go;
    // writer.get() below waits for it even when the reading failed. Digesting comes after the last
    // write, since blocks may still change until then.
    std::future<bool> writer = std::async(std::launch::async, [&] {
        return (!any_order || write_by_position(sorted, first * master, size, old.fd, fd, mark)) &&
               digest_blocks(fd, size, to_digest, out.digests);
    });
    Md5Runner runner(first == 0 ? Md5Progress()
                                : Md5Progress(old.progress->begin(),
                                              old.progress->begin() + static_cast<std::ptrdiff_t>(first)));
    const bool read = md5_following(fd, size, first, runner, mark);
    const bool written = writer.get();
    md5 = runner.finish();
    // The list includes the states taken over from the old version, so it covers the new file from
    // block 0 and can serve the next version in turn.
    out.progress = runner.take_progress();
    return read && written && !md5.empty();
}

} // namespace

bool block_body_complete(const std::string& body)
{
    AppliedBody header;
    std::uint64_t size = 0;
    const std::size_t start = read_header(body, header, size);
    if (start == 0)
        return false;
    // Only the layout counts here; copies are checked when the body is applied.
    for (std::size_t at = start; at < body.size();) {
        const unsigned char code = static_cast<unsigned char>(body[at]);
        if (code == 0xFF)
            return at + 1 == body.size();
        if (body.size() - at < 13)
            return false;
        // A data record whose bytes have not all arrived moves `at` past the end, which ends the
        // loop with false. If 40 of 100 data bytes are there, `at` lands 60 beyond the body.
        at += code == 0 ? 13 + big_endian(body, at + 9, 4) : 13;
    }
    return false;
}

std::optional<AppliedBody> apply_block_body(const std::string& old_path, const std::string& body,
                                            const std::string& out_path, std::string& why,
                                            const std::vector<std::string>* old_digests,
                                            const Md5Progress* old_progress)
{
    AppliedBody out;
    const std::size_t start = read_header(body, out, out.size);
    if (start == 0) {
        why = "broken header";
        return std::nullopt;
    }
    old_version old{-1, old_digests, old_progress};
    std::uint64_t old_size = 0;
    struct stat info
    {
    };
    // Without an old version old_size stays 0, so walk_records refuses every copy record.
    if (!old_path.empty()) {
        old.fd = ::open(old_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (old.fd < 0 || ::fstat(old.fd, &info) != 0) {
            why = "stored version unreadable";
            if (old.fd >= 0)
                ::close(old.fd);
            return std::nullopt;
        }
        old_size = static_cast<std::uint64_t>(info.st_size);
    }
    // Opened for reading as well, because the MD5 and the block digests are taken from the written
    // file.
    const int fd = ::open(out_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    std::string md5;
    in_place_blocks blocks(out.size, old_size);
    std::vector<body_record> records;
    // The file gets its full length first, so ranges no record covers read as zeros. The callbacks
    // only collect; no record is written until the whole body has passed walk_records.
    const bool ok = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(out.size)) == 0 &&
                    walk_records(
                        body, start, old_size, out.size, why,
                        [&](std::uint64_t from, std::uint64_t position, std::uint64_t length) {
                            blocks.written(position, length, from == position);
                            records.push_back({true, from, nullptr, position, length});
                            return true;
                        },
                        [&](const char* bytes, std::uint64_t position, std::uint64_t length) {
                            blocks.written(position, length, false);
                            records.push_back({false, 0, bytes, position, length});
                            return true;
                        }) &&
                    rebuild(records, old, fd, out.size, blocks, out, md5);
    if (old.fd >= 0)
        ::close(old.fd);
    if (fd >= 0)
        ::close(fd);
    if (ok && md5 != out.md5)
        why = "digest of the rebuilt file differs";
    if (!ok || md5 != out.md5) {
        // Reasons set by walk_records or the digest check are kept; this one stands for failures
        // to open, size, write or read back.
        if (why.empty())
            why = "cannot write the new version";
        ::unlink(out_path.c_str());
        return std::nullopt;
    }
    return out;
}

Md5Runner::Md5Runner(const Md5Progress& from) : ctx_(EVP_MD_CTX_new(), &EVP_MD_CTX_free), progress_(from)
{
    // The last state is copied into this runner's own context, so the shared one stays usable by
    // others. A null state leaves the runner unusable.
    usable_ = ctx_ && (from.empty() ? EVP_DigestInit_ex(ctx_.get(), EVP_md5(), nullptr) == 1
                                    : from.back() && EVP_MD_CTX_copy_ex(ctx_.get(), from.back().get()) == 1);
}

bool Md5Runner::add(const char* bytes, std::size_t length)
{
    // A failure sticks: later calls skip the update, and finish() returns "".
    usable_ = usable_ && EVP_DigestUpdate(ctx_.get(), bytes, length) == 1;
    return usable_;
}

bool Md5Runner::mark()
{
    // A separate copy is needed because ctx_ goes on changing with the next add().
    const std::shared_ptr<EVP_MD_CTX> state(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    usable_ = usable_ && state && EVP_MD_CTX_copy_ex(state.get(), ctx_.get()) == 1;
    if (usable_)
        progress_.push_back(state);
    return usable_;
}

std::string Md5Runner::finish()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!usable_ || EVP_DigestFinal_ex(ctx_.get(), digest, &length) != 1)
        return std::string();
    // Finalising uses up the context, so a second finish() returns "" and further bytes are
    // refused.
    usable_ = false;
    return hex_of(std::string(reinterpret_cast<const char*>(digest), length));
}

} // namespace ruvedtest
