/*
 * Rebuilds a file's missing sub-blocks from pieces that may arrive in any order.
 * add_unavailable_sub_block() registers what is wanted, and add_available_sub_block() drops what
 * no longer is. fill_sub_block() gathers pieces through write_data() until a sub-block is whole,
 * matches its MD5 and is written to the file. A master block is created when a sub-block is
 * registered in it and freed when its last wanted bit is cleared.
 */
#include "transfer/lan/lan_file_desc.h"

#include "MiscClasses/md5methods.h"
#include "transfer/lan/file_synchronizer.h"
#include "transfer/lan/lan_protocol.h"

#include <algorithm>
#include <cstring>

namespace lan {

bool file_desc::sub_block::write_data(const unsigned char* piece, std::uint32_t offset,
                                      std::uint32_t piece_length)
{
    if (piece == nullptr || piece_length == 0)
        return false;
    // Rejecting a zero length above keeps the - 1 from wrapping at offset 0, and the 64-bit sum
    // keeps a huge piece_length from wrapping past the test.
    if (offset >= length || static_cast<std::uint64_t>(offset) + piece_length - 1 >= length)
        return false;
    if (!data) {
        data = std::make_unique<unsigned char[]>(length);
        missing = std::make_unique<std::list<std::pair<std::uint32_t, std::uint32_t>>>();
        missing->emplace_back(0, length - 1);
    }
    std::memcpy(data.get() + offset, piece, piece_length);
    const std::uint32_t last = offset + piece_length - 1;
    // With 0-99 missing, a piece of 30 bytes at offset 20 has last = 49 and leaves 0-19 and 50-99.
    // The remainders are inserted before the iterator, so the loop does not visit them again.
    for (auto it = missing->begin(); it != missing->end();) {
        if (it->second < offset || it->first > last) {
            ++it;
            continue;
        }
        const auto range = *it;
        it = missing->erase(it);
        if (range.first < offset)
            missing->insert(it, {range.first, offset - 1});
        if (range.second > last)
            missing->insert(it, {last + 1, range.second});
    }
    if (!missing->empty())
        return false;
    if (md5methods::hash(data.get(), length) == md5)
        return true;
    // The MD5 does not tell which piece was wrong, so everything is dropped and the next piece
    // starts with a fresh buffer.
    free_members();
    return false;
}

void file_desc::sub_block::free_members()
{
    data.reset();
    missing.reset();
}

std::uint16_t file_desc::master_block::get_bitset_as_uint16() const
{
    std::uint16_t bits = 0;
    for (std::size_t i = 0; i < wanted.size() && i < 16; ++i)
        if (wanted.test(i))
            bits = static_cast<std::uint16_t>(bits | (1U << i));
    return bits;
}

file_desc::file_desc(std::uint32_t file_id, std::uint64_t size, file_synchronizer* synchronizer,
                     transfertimer* timer, boost::asio::io_context& work)
    : file_id(file_id), file_size(size), ask_refresh_timer(work), synchronizer(synchronizer), timer(timer),
      paused_timer(work)
{
    // Rounds up to whole master blocks; the test keeps size - 1 from wrapping for an empty file,
    // which gets no slots.
    if (size > 0)
        master_slots.resize(static_cast<std::size_t>((size - 1) / master_block_size + 1));
}

std::size_t file_desc::bits_of(std::uint32_t master_index) const
{
    const std::uint64_t start = static_cast<std::uint64_t>(master_index) * master_block_size;
    if (file_size >= start + master_block_size)
        return sub_blocks_per_master;
    // A last master block holding two and a half sub-blocks gets 3 bits. The index must be below
    // slot_count(), or the subtraction could wrap.
    return static_cast<std::size_t>((file_size - start + sub_block_size - 1) / sub_block_size);
}

file_desc::master_block* file_desc::get_master_block(std::uint32_t number, std::uint32_t* index, bool create)
{
    // With 16 sub-blocks per master block, number 35 is index 3 of slot 2.
    const std::uint32_t m = number / sub_blocks_per_master;
    if (m >= master_slots.size())
        return nullptr;
    if (!master_slots[m]) {
        if (!create)
            return nullptr;
        master_slots[m] = std::make_unique<master_block>(bits_of(m));
    }
    if (index != nullptr)
        *index = number % sub_blocks_per_master;
    return master_slots[m].get();
}

void file_desc::add_unavailable_sub_block(std::uint32_t number, const std::string& md5, std::uint32_t length)
{
    std::uint32_t index = 0;
    master_block* block = get_master_block(number, &index, true);
    // A repeated number is ignored, which keeps the pieces already gathered for it.
    if (block == nullptr || index >= block->wanted.size() || block->sub_blocks.count(number) != 0)
        return;
    block->sub_blocks.emplace(number, std::make_unique<sub_block>(number, md5, length));
    block->wanted.set(index);
}

void file_desc::add_available_sub_block(const block_pair& pair)
{
    std::uint32_t index = 0;
    master_block* block = get_master_block(pair.first, &index, false);
    if (block == nullptr || index >= block->wanted.size())
        return;
    block->wanted.reset(index);
    // Freeing the slot also frees its sub-blocks, so block must not be used afterwards.
    if (block->is_complete())
        master_slots[pair.first / sub_blocks_per_master].reset();
    else
        block->sub_blocks.erase(pair.first);
}

bool file_desc::fill_sub_block(std::uint32_t number, const unsigned char* piece, std::uint32_t offset,
                               std::uint32_t piece_length, std::uint32_t* sub_block_length)
{
    std::uint32_t index = 0;
    master_block* block = get_master_block(number, &index, false);
    if (block == nullptr || index >= block->wanted.size() || !block->wanted.test(index))
        return false;
    const auto found = block->sub_blocks.find(number);
    if (found == block->sub_blocks.end())
        return false;
    sub_block& sub = *found->second;
    // Set before the piece is judged, so the caller gets the length even when the result is false.
    if (sub_block_length != nullptr)
        *sub_block_length = sub.length;
    // False here also covers a good piece that still leaves gaps.
    if (!sub.write_data(piece, offset, piece_length))
        return false;
    std::size_t written = 0;
    if (synchronizer == nullptr ||
        !synchronizer->seek_and_write(static_cast<std::int64_t>(number) *
                                          static_cast<std::int64_t>(sub_block_size),
                                      filemovemode::BEGIN, sub.data.get(), sub.length, &written) ||
        written < sub.length) {
        // The wanted bit stays set after a failed write, so the sub-block can be gathered again
        // from scratch.
        sub.free_members();
        return false;
    }
    const std::uint32_t length = sub.length;
    block->wanted.reset(index);
    total_received += length;
    const std::uint32_t m = number / sub_blocks_per_master;
    if (m == current_master_index) {
        got_data = true;
        current_ask_bytes += length;
    }
    // This destroys sub, and the reset below destroys block, so the bit and the counters are dealt
    // with first.
    block->sub_blocks.erase(found);
    if (block->is_complete())
        master_slots[m].reset();
    return true;
}

} // namespace lan
