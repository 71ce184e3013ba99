#include "transfer/blockshandler.h"

#include "MiscClasses/fileaccess.h"
#include "MiscClasses/md5methods.h"
#include "transfer/blocklog.h"
#include "transfer/fullread.h"
#include "transfer/keyfilter.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t window = blockshandler::sub_block_size;
// Window starts whose key bytes are worked out at once (they stay in cache).
constexpr std::size_t key_chunk = 65536;
// Starts put through the key filter at once: little is filtered in vain
// past a window found.
constexpr std::size_t filter_piece = 4096;

inline std::uint32_t key_at(const unsigned char* bytes)
{
    return (static_cast<std::uint32_t>(bytes[0]) << 24) | (static_cast<std::uint32_t>(bytes[1]) << 16) |
           (static_cast<std::uint32_t>(bytes[2]) << 8) | static_cast<std::uint32_t>(bytes[3]);
}

// What a search works with, taken once: the key bytes of `key_chunk` starts
// (they need the 31 bytes after the last one) and the starts of a piece that
// may hold a key.
struct scan_state
{
    explicit scan_state(const signaturetable& table)
        : prefilter(table), bytes(new unsigned char[key_chunk + 3]), starts(new std::uint32_t[filter_piece])
    {
    }
    const key_prefilter prefilter;
    const std::unique_ptr<unsigned char[]> bytes;
    const std::unique_ptr<std::uint32_t[]> starts;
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
std::size_t scan_windows(signaturetable& table, scan_state& state, const unsigned char* data, std::size_t n,
                         std::uint64_t base)
{
    if (n < window)
        return 0;
    unsigned char* const bytes = state.bytes.get();
    std::uint32_t* const starts = state.starts.get();
    const std::size_t last = n - window; // last start whose window fits
    std::size_t q = 0;
    while (q <= last && table.any_unfound()) {
        const std::size_t count = std::min(key_chunk, last + 1 - q);
        window_key_bytes(data + q, count + 3, bytes);
        bool jumped = false;
        for (std::size_t from = 0; from < count && !jumped; from += filter_piece) {
            const std::size_t found =
                state.prefilter.candidates(bytes + from, std::min(filter_piece, count - from), starts);
            for (std::size_t c = 0; c < found; ++c) {
                const std::size_t i = from + starts[c];
                if (match_window(table, key_at(bytes + i), data + q + i, base + q + i)) {
                    q += i + window;
                    jumped = true;
                    break;
                }
            }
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
    scan_state state(table);
    scan_windows(table, state, data, n, base);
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
    scan_state state(table);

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
        const std::size_t next = scan_windows(table, state, buffer.get(), n, cur);
        if (n < want || cur + n >= end)
            break;
        cur += next;
    }

    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    blocklog::translated(LoggingLevel::DEBUG, "TV2_BLOCKS_SEARCHING_RESULT", path,
                         std::to_string(elapsed.count()) + " ms");
}
