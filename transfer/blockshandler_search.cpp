#include "transfer/blockshandler.h"

#include "MiscClasses/fileaccess.h"
#include "MiscClasses/md5methods.h"
#include "transfer/blocklog.h"
#include "transfer/fullread.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t window = blockshandler::sub_block_size;
// Window starts whose key bytes are worked out at once (they stay in cache).
constexpr std::size_t key_chunk = 65536;

// A window's key is the XOR of its first eight big-endian words, so byte j of
// the key is the XOR of its bytes j, 4 + j, ..., 28 + j. Working these bytes
// out for every start with wide XORs, then reading four of them, costs far
// less than rolling a key per start.
void key_bytes(const unsigned char* data, std::size_t count, unsigned char* out)
{
    typedef unsigned char wide __attribute__((vector_size(16)));
    std::size_t p = 0;
    for (; p + sizeof(wide) <= count; p += sizeof(wide)) {
        wide x;
        __builtin_memcpy(&x, data + p, sizeof x);
        for (int k = 1; k < 8; ++k) {
            wide w;
            __builtin_memcpy(&w, data + p + 4 * k, sizeof w);
            x ^= w;
        }
        __builtin_memcpy(out + p, &x, sizeof x);
    }
    for (; p < count; ++p) {
        unsigned char x = 0;
        for (int k = 0; k < 8; ++k)
            x ^= data[p + 4 * k];
        out[p] = x;
    }
}

inline std::uint32_t key_at(const unsigned char* bytes)
{
    return (static_cast<std::uint32_t>(bytes[0]) << 24) | (static_cast<std::uint32_t>(bytes[1]) << 16) |
           (static_cast<std::uint32_t>(bytes[2]) << 8) | static_cast<std::uint32_t>(bytes[3]);
}

// The key's two low bytes in the order they lie in the key bytes.
inline std::uint32_t low_pair(const unsigned char* bytes)
{
    return static_cast<std::uint32_t>(bytes[2]) | (static_cast<std::uint32_t>(bytes[3]) << 8);
}

// One byte per value of the two low key bytes: set when some key of the
// table has them. Most starts of a file are passed over on this alone.
class key_prefilter
{
public:
    explicit key_prefilter(const signaturetable& table) : seen_(65536, 0)
    {
        table.for_each([this](std::uint32_t key, const filepart&) {
            seen_[((key >> 8) & 0xFF) | ((key & 0xFF) << 8)] = 1;
        });
    }
    bool may_hold(const unsigned char* bytes) const { return seen_[low_pair(bytes)] != 0; }
    // True when none of the eight starts from `bytes` on may hold a key.
    bool none_of_eight(const unsigned char* bytes) const
    {
        unsigned char any = 0;
        for (int i = 0; i < 8; ++i)
            any |= seen_[low_pair(bytes + i)];
        return any == 0;
    }

private:
    std::vector<unsigned char> seen_;
};

// Tries the window at `window_start` against the unfound entries of its key;
// digested only when some entry of the key is left to find.
bool match_window(signaturetable& table, std::uint32_t key, const unsigned char* window_start,
                  std::uint64_t position)
{
    if (!table.may_have_unfound(key) || table.unfound(key) == 0)
        return false;
    std::vector<filepart>* parts = table.find(key);
    if (!parts)
        return false;
    const std::string digest = md5methods::hash(window_start, window);
    for (filepart& part : *parts) {
        if (!part.found && part.md5 == digest) {
            table.mark_found(key, part, position);
            return true;
        }
    }
    return false;
}

// Examines every window that fits in the n bytes at data (file offset base),
// going past each one found; returns the offset of the first start not
// examined. Stops once the table has nothing left to find.
std::size_t scan_windows(signaturetable& table, const key_prefilter& prefilter, const unsigned char* data,
                         std::size_t n, std::uint64_t base)
{
    if (n < window)
        return 0;
    // Key bytes of `key_chunk` starts need the 31 bytes after the last one.
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[key_chunk + 3]);
    const std::size_t last = n - window; // last start whose window fits
    std::size_t q = 0;
    while (q <= last && table.any_unfound()) {
        const std::size_t count = std::min(key_chunk, last + 1 - q);
        key_bytes(data + q, count + 3, bytes.get());
        std::size_t i = 0;
        bool jumped = false;
        while (i < count) {
            if (i + 8 <= count && prefilter.none_of_eight(bytes.get() + i)) {
                i += 8;
                continue;
            }
            if (prefilter.may_hold(bytes.get() + i) &&
                match_window(table, key_at(bytes.get() + i), data + q + i, base + q + i)) {
                q += i + window;
                jumped = true;
                break;
            }
            ++i;
        }
        if (!jumped)
            q += count;
    }
    return q;
}

} // namespace

void blockshandler::find_matches(const unsigned char* data, std::size_t n, signaturetable& table,
                                 std::uint64_t base)
{
    const key_prefilter prefilter(table);
    scan_windows(table, prefilter, data, n, base);
}

void blockshandler::find_matches(const std::string& path, signaturetable& table, std::uint64_t start,
                                 std::uint64_t end)
{
    const auto started = std::chrono::steady_clock::now();
    fileaccess file;
    if (!file.open(path, fileopenmode::READ, filesharemode::SHARE_ALL, filecreatemode::OPEN_EXISTING)) {
        blocklog::translated(LoggingLevel::ERROR, "TV2_OPEN_FILE_ERROR", std::string("BlockMode"), path);
        return;
    }
    fileaccess_closer closer(file);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[search_buffer_size]);
    const key_prefilter prefilter(table);

    std::uint64_t cur = start;
    while (cur < end && table.any_unfound()) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(end - cur, search_buffer_size));
        std::size_t n = 0;
        if (!file.seek(static_cast<std::int64_t>(cur), filemovemode::BEGIN) ||
            !read_full(file, buffer.get(), want, n)) {
            blocklog::translated(LoggingLevel::ERROR, "TV2_BLOCKS_SEARCHING_ERROR", path);
            break;
        }
        const std::size_t next = scan_windows(table, prefilter, buffer.get(), n, cur);
        if (n < want || cur + n >= end)
            break;
        cur += next;
    }

    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    blocklog::translated(LoggingLevel::DEBUG, "TV2_BLOCKS_SEARCHING_RESULT", path,
                         std::to_string(elapsed.count()) + " ms");
}
