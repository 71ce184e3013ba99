#include "tools/localplatform/block_store.h"

#include "tools/localplatform/platform_tree.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>

namespace ruvedtest {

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

std::optional<std::uint64_t> BlockStore::take_cut()
{
    std::lock_guard<std::mutex> lock(mutex_);
    const std::optional<std::uint64_t> cut = cut_;
    cut_.reset();
    return cut;
}

namespace {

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

// Walks the records: `copy(from, position, length)` for a block of the old
// version, `data(bytes, position, length)` for bytes of the body. False on a
// broken record.
template <typename Copy, typename Data>
bool walk_records(const std::string& body, std::size_t at, std::uint64_t old_size, std::uint64_t size,
                  std::string& why, Copy&& copy, Data&& data)
{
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
            const std::uint64_t length = std::min<std::uint64_t>(block, old_size - from);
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
        if (got <= 0)
            return false;
        bytes += got;
        position += static_cast<std::uint64_t>(got);
        length -= static_cast<std::uint64_t>(got);
    }
    return true;
}

// The master-block digests of the file.
bool block_digests_of(int fd, std::uint64_t size, std::vector<std::string>& digests)
{
    std::string block;
    for (std::uint64_t at = 0; at < size; at += BlockStore::master_block) {
        block.resize(static_cast<std::size_t>(std::min<std::uint64_t>(BlockStore::master_block, size - at)));
        if (!read_at(fd, &block[0], at, block.size()))
            return false;
        digests.push_back(md5_hex(block));
    }
    return true;
}

// The whole file's MD5; `each` sees every master block as it is read.
bool md5_of_file(int fd, std::uint64_t size, std::string& md5,
                 const std::function<void(const std::string&)>& each = {})
{
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> whole(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!whole || EVP_DigestInit_ex(whole.get(), EVP_md5(), nullptr) != 1)
        return false;
    std::string block;
    for (std::uint64_t at = 0; at < size; at += BlockStore::master_block) {
        block.resize(static_cast<std::size_t>(std::min<std::uint64_t>(BlockStore::master_block, size - at)));
        if (!read_at(fd, &block[0], at, block.size()))
            return false;
        EVP_DigestUpdate(whole.get(), block.data(), block.size());
        if (each)
            each(block);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(whole.get(), digest, &length);
    md5 = hex_of(std::string(reinterpret_cast<const char*>(digest), length));
    return true;
}

// Both at once, on two threads.
bool digests_of(int fd, std::uint64_t size, std::string& md5, std::vector<std::string>& digests)
{
    std::future<bool> blocks =
        std::async(std::launch::async, [&] { return block_digests_of(fd, size, digests); });
    const bool whole = md5_of_file(fd, size, md5);
    return blocks.get() && whole;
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
        const std::uint64_t end = std::min(size_, start + BlockStore::master_block);
        // The old block must have ended at the same place.
        if (target.other || end != std::min(old_size_, start + BlockStore::master_block))
            return false;
        // Copies in place that overlap write the same bytes: only the cover counts.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> parts = target.in_place;
        std::sort(parts.begin(), parts.end());
        std::uint64_t covered = start;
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

// The whole file's MD5 and its master-block digests in one read, a block
// left unchanged taking its old digest.
bool digests_reusing(int fd, std::uint64_t size, const in_place_blocks& blocks,
                     const std::vector<std::string>& old_digests, std::string& md5,
                     std::vector<std::string>& digests)
{
    return md5_of_file(fd, size, md5, [&](const std::string& block) {
        const std::size_t index = digests.size();
        digests.push_back(index < old_digests.size() && blocks.unchanged(index) ? old_digests[index]
                                                                                : md5_hex(block));
    });
}

// A copy from the old version, inside the kernel where it can.
bool copy_range(int from_fd, std::uint64_t from, int to_fd, std::uint64_t position, std::uint64_t length,
                std::string& buffer)
{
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
        at += code == 0 ? 13 + big_endian(body, at + 9, 4) : 13;
    }
    return false;
}

std::optional<AppliedBody> apply_block_body(const std::string& old_path, const std::string& body,
                                            const std::string& out_path, std::string& why,
                                            const std::vector<std::string>* old_digests)
{
    AppliedBody out;
    const std::size_t start = read_header(body, out, out.size);
    if (start == 0) {
        why = "broken header";
        return std::nullopt;
    }
    int old_fd = -1;
    std::uint64_t old_size = 0;
    struct stat info
    {
    };
    if (!old_path.empty()) {
        old_fd = ::open(old_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (old_fd < 0 || ::fstat(old_fd, &info) != 0) {
            why = "stored version unreadable";
            if (old_fd >= 0)
                ::close(old_fd);
            return std::nullopt;
        }
        old_size = static_cast<std::uint64_t>(info.st_size);
    }
    const int fd = ::open(out_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    std::string buffer(BlockStore::master_block, '\0');
    std::string md5;
    in_place_blocks blocks(out.size, old_size);
    const bool ok = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(out.size)) == 0 &&
                    walk_records(
                        body, start, old_size, out.size, why,
                        [&](std::uint64_t from, std::uint64_t position, std::uint64_t length) {
                            blocks.written(position, length, from == position);
                            return copy_range(old_fd, from, fd, position, length, buffer);
                        },
                        [&](const char* bytes, std::uint64_t position, std::uint64_t length) {
                            blocks.written(position, length, false);
                            return write_at(fd, bytes, position, length);
                        }) &&
                    (old_digests ? digests_reusing(fd, out.size, blocks, *old_digests, md5, out.digests)
                                 : digests_of(fd, out.size, md5, out.digests));
    if (old_fd >= 0)
        ::close(old_fd);
    if (fd >= 0)
        ::close(fd);
    if (ok && md5 != out.md5)
        why = "digest of the rebuilt file differs";
    if (!ok || md5 != out.md5) {
        if (why.empty())
            why = "cannot write the new version";
        ::unlink(out_path.c_str());
        return std::nullopt;
    }
    return out;
}

} // namespace ruvedtest
