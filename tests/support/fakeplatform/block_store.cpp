/*
 * Holds what a fake platform needs for block uploads and rebuilds a file from an upload body. The
 * store keeps tasks by key, with the bytes received so far, the digest lists by id and version,
 * and a pending cut; one mutex guards them. The body functions below it hold no state and take no
 * lock. read_header finds where the records start, walk_records checks each one and hands its
 * bytes on, and apply_block_body accepts the result only if its MD5 is the declared one.
 * block_body_complete follows the same layout without applying anything.
 */
#include "tests/support/fakeplatform/block_store.h"

#include "tests/support/fakeplatform/platform_tree.h"

#include <algorithm>

namespace ruvedtest {

// A list already stored for the id and version is returned without a look at `content`, so the
// content of a version must not change. Hashing runs between the two locks so that other calls
// need not wait; two callers may then both compute the list and store equal ones.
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

// An announcement under a key already in use replaces the task, including the bytes it had
// received.
void BlockStore::announce(const std::string& key, Task task)
{
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_[key] = std::move(task);
}

// Returns a copy made under the lock, so the caller can go on using it after another thread drops
// the key.
std::optional<BlockStore::Task> BlockStore::task(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at = tasks_.find(key);
    return at == tasks_.end() ? std::nullopt : std::optional<Task>(at->second);
}

// Pieces are joined in the order of the calls. False means the key was not announced or has been
// dropped, and the bytes are then discarded.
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

void BlockStore::cut_next_upload(std::uint64_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    cut_ = bytes;
}

// Reading the cut also clears it, so it applies to one upload and the next call finds none.
std::optional<std::uint64_t> BlockStore::take_cut()
{
    std::lock_guard<std::mutex> lock(mutex_);
    const std::optional<std::uint64_t> cut = cut_;
    cut_.reset();
    return cut;
}

namespace {

// The caller must have checked that `width` bytes exist at `at`. The cast keeps bytes above 127
// from being sign-extended: 00 00 01 02 gives 258.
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
        // Type 0 carries a name, which shifts the later fields: 33 fixed bytes plus the name. With
        // a 5-byte name the MD5 starts at 14, the size at 30 and the records at 38.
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
    if (out.type == 1 && body.size() >= 29) {
        out.id = static_cast<std::uint32_t>(big_endian(body, 1, 4));
        out.md5 = hex_of(body.substr(5, 16));
        size = big_endian(body, 21, 8);
        return 29;
    }
    return 0;
}

// Walks the records; `place` receives each piece. False on a broken record.
template <typename Place>
bool walk_records(const std::string& body, std::size_t at, const std::string& old, std::uint64_t size,
                  std::string& why, Place&& place)
{
    // Pieces are placed as they are read, so a later record overwrites an earlier one. On a broken
    // record the earlier pieces have already been placed, and the caller has to throw the result
    // away.
    for (;;) {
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
        // Copy records and the head of a data record both take 13 bytes, so this one check covers
        // the fixed fields read below.
        if (body.size() - at < 13) {
            why = "short record";
            return false;
        }
        if (code == 1 || code == 2) {
            const std::uint64_t block = code == 2 ? BlockStore::master_block : BlockStore::sub_block;
            const std::uint64_t from = big_endian(body, at + 1, 4) * block;
            const std::uint64_t position = big_endian(body, at + 5, 8);
            // Also refuses any copy when the old version is empty, and keeps the subtraction below
            // from wrapping.
            if (from >= old.size()) {
                why = "copy of a block the stored version lacks";
                return false;
            }
            const std::uint64_t length = std::min<std::uint64_t>(block, old.size() - from);
            // Position is tested first so that size - position cannot wrap. Adding position and
            // length instead could overflow, since position is any 64-bit number from the body.
            if (position > size || length > size - position) {
                why = "copy outside the new file";
                return false;
            }
            place(position, old.data() + from, length);
            at += 13;
        } else if (code == 0) {
            const std::uint64_t position = big_endian(body, at + 1, 8);
            const std::uint64_t length = big_endian(body, at + 9, 4);
            if (body.size() - at - 13 < length || position > size || length > size - position) {
                why = "data record outside the body or the file";
                return false;
            }
            place(position, body.data() + at + 13, length);
            at += 13 + length;
        } else {
            why = "unknown record";
            return false;
        }
    }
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
        // Jumping over the data keeps an 0xFF inside it from being taken for the end mark. A
        // length that reaches past the received bytes ends the loop, and the body counts as
        // incomplete.
        at += code == 0 ? 13 + big_endian(body, at + 9, 4) : 13;
    }
    return false;
}

std::optional<AppliedBody> apply_block_body(const std::string& old, const std::string& body, std::string& why)
{
    AppliedBody out;
    std::uint64_t size = 0;
    const std::size_t start = read_header(body, out, size);
    if (start == 0) {
        why = "broken header";
        return std::nullopt;
    }
    // The size comes from the body and is allocated in one go below, so it is limited to 2^34
    // bytes (16 GiB) first.
    if (size > (std::uint64_t{1} << 34)) {
        why = "announced size too large";
        return std::nullopt;
    }
    // Ranges that no record covers stay zero and count in the MD5.
    out.content.assign(size, '\0');
    if (!walk_records(body, start, old, size, why,
                      [&](std::uint64_t position, const char* data, std::uint64_t n) {
                          std::copy(data, data + n, &out.content[position]);
                      }))
        return std::nullopt;
    if (md5_hex(out.content) != out.md5) {
        why = "digest of the rebuilt file differs";
        return std::nullopt;
    }
    return out;
}

} // namespace ruvedtest
