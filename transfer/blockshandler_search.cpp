#include "transfer/blockshandler.h"

#include "MiscClasses/fileaccess.h"
#include "MiscClasses/md5methods.h"
#include "transfer/blocklog.h"
#include "transfer/fullread.h"

#include <chrono>
#include <memory>

namespace {

inline std::uint32_t big_endian_word(const unsigned char* p)
{
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

// Tries the window at `window` against the unfound entries of its key.
bool match_window(signaturetable& table, std::uint32_t key, const unsigned char* window,
                  std::uint64_t position)
{
    std::vector<filepart>* parts = table.find(key);
    if (!parts)
        return false;
    const std::string digest = md5methods::hash(window, blockshandler::sub_block_size);
    for (filepart& part : *parts) {
        if (!part.found && part.md5 == digest) {
            table.mark_found(key, part, position);
            return true;
        }
    }
    return false;
}

// Examines every window of the buffer that fits in it; returns the offset of
// the first window start not examined.
std::size_t scan_buffer(signaturetable& table, const unsigned char* buffer, std::size_t n, std::uint64_t base)
{
    const std::size_t window = blockshandler::sub_block_size;
    // Four keys in flight: the key of the window at q rolls from the one at
    // q - 4 by dropping the word that leaves and adding the one that enters.
    std::uint32_t lanes[4] = {0, 0, 0, 0};
    std::size_t fresh_until = 4;
    std::size_t q = 0;
    while (q + window <= n) {
        std::uint32_t& lane = lanes[q & 3];
        if (q < fresh_until)
            lane = window_xor_key(buffer + q);
        else
            lane ^= big_endian_word(buffer + q - 4) ^ big_endian_word(buffer + q + 28);
        const std::uint32_t key = lane;
        if (table.may_have_unfound(key) && table.unfound(key) > 0 &&
            match_window(table, key, buffer + q, base + q)) {
            q += window;
            fresh_until = q + 4;
            continue;
        }
        ++q;
    }
    return q;
}

} // namespace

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

    std::uint64_t cur = start;
    while (cur < end && !table.empty()) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(end - cur, search_buffer_size));
        std::size_t n = 0;
        if (!file.seek(static_cast<std::int64_t>(cur), filemovemode::BEGIN) ||
            !read_full(file, buffer.get(), want, n)) {
            blocklog::translated(LoggingLevel::ERROR, "TV2_BLOCKS_SEARCHING_ERROR", path);
            break;
        }
        const std::size_t next = scan_buffer(table, buffer.get(), n, cur);
        if (n < want || cur + n >= end)
            break;
        cur += next;
    }

    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    blocklog::translated(LoggingLevel::DEBUG, "TV2_BLOCKS_SEARCHING_RESULT", path,
                         std::to_string(elapsed.count()) + " ms");
}
