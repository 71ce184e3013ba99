/*
 * Turns planned actions into the binary parts of a block upload: a header for a new or existing
 * file, the copy records, and the byte intervals whose data has to be sent. Headers and copy
 * records are written through a running offset into a buffer sized beforehand, then handed to
 * make_request. Requests and intervals are raw allocations that the caller releases with
 * free_blockrequest and free_intervals.
 */
#include "transfer/blockshandler.h"

#include "MiscClasses/conversions.h"

#include <memory>

namespace {

constexpr std::size_t digest_bytes = 16;

// Accepts exactly 32 hex digits in either case, as both headers have 16 bytes for the decoded
// digest.
bool is_md5_text(const std::string& md5)
{
    if (md5.size() != 2 * digest_bytes)
        return false;
    for (const char c : md5)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

// Takes over the buffer, which is freed if the lengths differ. Callers keep expected within 32
// bits, or the size field would be cut.
blockrequest* make_request(std::unique_ptr<unsigned char[]> data, std::size_t expected, std::size_t written)
{
    if (written != expected)
        return nullptr;
    auto* request = new blockrequest();
    request->data = data.release();
    request->size = static_cast<std::uint32_t>(written);
    return request;
}

} // namespace

void free_blockrequest(blockrequest* request)
{
    if (!request)
        return;
    delete[] request->data;
    delete request;
}

void free_intervals(std::vector<blockinterval*>& intervals)
{
    for (blockinterval* interval : intervals)
        delete interval;
    intervals.clear();
}

// Ids take four header bytes: 4294967295 passes, -1 and 4294967296 do not.
bool blockshandler::fits_in_header(std::int64_t id)
{
    return id >= 0 && static_cast<std::uint64_t>(id) <= 0xFFFFFFFFull;
}

blockrequest* blockshandler::generate_block_request_header(std::int64_t parent_id, const std::string& name,
                                                           const std::string& md5, std::uint64_t size)
{
    // Bounding the name keeps both its length field and the whole request size within 32 bits.
    if (!is_md5_text(md5) || !blockshandler::fits_in_header(parent_id) ||
        name.size() > 0xFFFFFFFFull - new_file_header_size)
        return nullptr;
    const std::size_t expected = new_file_header_size + name.size();
    std::unique_ptr<unsigned char[]> data(new unsigned char[expected]);
    std::size_t at = 0;
    data[at++] = 0x00;
    conversions::uint32_to_array(static_cast<std::uint32_t>(parent_id), data.get() + at);
    at += 4;
    conversions::uint32_to_array(static_cast<std::uint32_t>(name.size()), data.get() + at);
    at += 4;
    std::copy(name.begin(), name.end(), data.get() + at);
    at += name.size();
    conversions::hex_string_to_array(md5, data.get() + at);
    at += digest_bytes;
    conversions::uint64_to_array(size, data.get() + at);
    at += 8;
    // Written are 1 + 4 + 4 + name + 16 + 8 bytes, so a 5-byte name gives 38.
    return make_request(std::move(data), expected, at);
}

// The layout has no name fields, which makes 1 + 4 + 16 + 8 = 29 bytes; the leading 0x01 tells it
// from the 0x00 of a new file.
blockrequest* blockshandler::generate_block_request_header(std::int64_t file_id, const std::string& md5,
                                                           std::uint64_t size)
{
    if (!is_md5_text(md5) || !blockshandler::fits_in_header(file_id))
        return nullptr;
    const std::size_t expected = existing_file_header_size;
    std::unique_ptr<unsigned char[]> data(new unsigned char[expected]);
    std::size_t at = 0;
    data[at++] = 0x01;
    conversions::uint32_to_array(static_cast<std::uint32_t>(file_id), data.get() + at);
    at += 4;
    conversions::hex_string_to_array(md5, data.get() + at);
    at += digest_bytes;
    conversions::uint64_to_array(size, data.get() + at);
    at += 8;
    return make_request(std::move(data), expected, at);
}

// Encodes the copies before the first add or null entry, so the list must have its copies in
// front. Without such copies the result is null.
blockrequest* blockshandler::generate_copy_blocks_request(const blockactionlist& actions)
{
    // Counts bytes, not records. Both loops stop on the same condition, so the second fills what
    // the first measured.
    std::size_t count = 0;
    for (const blockactionbase* action : actions) {
        if (!action || action->get_type() == blockactionbase::ADD)
            break;
        count += copy_record_size;
    }
    if (count == 0 || count > 0xFFFFFFFFull)
        return nullptr;
    std::unique_ptr<unsigned char[]> data(new unsigned char[count]);
    std::size_t at = 0;
    for (const blockactionbase* action : actions) {
        if (!action || action->get_type() == blockactionbase::ADD)
            break;
        std::uint32_t index = 0;
        std::uint64_t position = 0;
        if (action->get_type() == blockactionbase::COPY_SUB) {
            const auto* copy = static_cast<const bacopysubblock*>(action);
            data[at] = 1; // the wire codes are the reverse of the action kinds
            index = copy->index;
            position = copy->position;
        } else {
            const auto* copy = static_cast<const bacopymasterblock*>(action);
            data[at] = 2;
            index = copy->index;
            position = copy->position;
        }
        conversions::uint32_to_array(index, data.get() + at + 1);
        conversions::uint64_to_array(position, data.get() + at + 5);
        at += copy_record_size;
    }
    return make_request(std::move(data), count, at);
}

std::vector<blockinterval*> blockshandler::get_intervals_from_add_blocks(const blockactionlist& actions)
{
    std::vector<blockinterval*> intervals;
    for (const blockactionbase* action : actions) {
        if (!action || action->get_type() != blockactionbase::ADD)
            continue;
        const auto* add = static_cast<const baaddblock*>(action);
        // A zero length would put the inclusive end before the position.
        if (add->length == 0)
            continue;
        const std::uint64_t end = add->position + add->length - 1;
        for (std::uint64_t s = add->position; s <= end; s += record_max_length) {
            intervals.push_back(new blockinterval{s, std::min(s + record_max_length - 1, end)});
            // Leaving before the increment keeps s from wrapping near the top of the range. With a
            // maximum of R, an add of R + 1 bytes at 0 gives 0 to R - 1, then R to R.
            if (end - s < record_max_length)
                break;
        }
    }
    return intervals;
}

// Counts one prefix per add, which agrees with the split made by get_intervals_from_add_blocks
// while no add exceeds record_max_length, as append_adds ensures.
std::uint64_t blockshandler::get_block_request_size(const blockactionlist& actions, bool count_copies,
                                                    bool count_adds)
{
    std::uint64_t size = 0;
    for (const blockactionbase* action : actions) {
        if (!action)
            continue;
        if (action->get_type() == blockactionbase::ADD) {
            if (count_adds)
                size += data_record_prefix + static_cast<const baaddblock*>(action)->length;
        } else if (count_copies) {
            size += copy_record_size;
        }
    }
    return size;
}

// The result is 1 even without intervals. Ends are inclusive, so 0 to 99 counts as 100 data bytes
// plus a prefix.
std::uint64_t blockshandler::data_part_size(const std::vector<blockinterval*>& intervals)
{
    std::uint64_t size = 1;
    for (const blockinterval* interval : intervals)
        size += data_record_prefix + (interval->end - interval->start + 1);
    return size;
}
