/*
 * Answers asks of other members with sub-blocks of files held here. An ask is served from the
 * record of a running retrieval if there is one, otherwise from the path the folders manager gives
 * for the id. The wanted bits are matched against what can be offered, a window per file limits
 * how many offers go out, and a random draw picks which. The windows have their own mutex, which
 * may be taken while retrieval_mutex_ is held but not the other way round.
 */
#include "transfer/lan/lan_server.h"

#include "MiscClasses/fileaccess.h"
#include "MiscClasses/miscmethods.h"
#include "model/folders_manager.h"
#include "transfer/lan/file_synchronizer.h"

#include <algorithm>

namespace lan {

void server::handle_ask_blocks_packet(const unsigned char* buffer, std::size_t length)
{
    if (length != ask_blocks_length)
        return;
    const ask_fields ask = read_ask(buffer);
    if (ask.file_id == 0)
        return;
    {
        const std::lock_guard<std::mutex> lock(retrieval_mutex_);
        const auto found = retrievals_.find(ask.file_id);
        if (found != retrievals_.end()) {
            // The lock stays held through reading and sending, because the raw record pointer is
            // valid only as long as a stop cannot remove the entry.
            handle_ask_blocks_packet_sub(buffer, ask.file_id, found->second.get(), std::string(),
                                         found->second->file_size);
            return;
        }
    }
    std::string path;
    unsigned long size = 0;
    if (!folders_manager::get_instance()->get_file_infos_for_lan_sync(ask.file_id, path, size))
        return;
    handle_ask_blocks_packet_sub(buffer, ask.file_id, nullptr, path, size);
}

void server::handle_ask_blocks_packet_sub(const unsigned char* buffer, std::uint32_t file_id,
                                          file_desc* record, const std::string& path, std::uint64_t size)
{
    if (!tag_copies_match(buffer))
        return;
    const ask_fields ask = read_ask(buffer);
    const std::uint64_t master_start = static_cast<std::uint64_t>(ask.master_index) * master_block_size;
    block_pair_list offers;
    // Turns a position in the master block into a sub-block number of the whole file and its
    // length. The offset must lie below size, or the subtraction would wrap. With a size of 2.5
    // sub-blocks, position 2 of master block 0 gets half a sub-block.
    const auto offer = [&](unsigned int i) {
        const std::uint64_t offset = master_start + i * sub_block_size;
        offers.emplace_back(
            static_cast<std::uint32_t>(offset / sub_block_size),
            static_cast<std::uint32_t>(std::min<std::uint64_t>(sub_block_size, size - offset)));
    };
    const auto asked = [&](unsigned int i) { return (ask.wanted & (1U << i)) != 0; };
    if (record != nullptr) {
        if (ask.master_index >= record->slot_count())
            return;
        const auto& block = record->master_slots[ask.master_index];
        if (block) {
            // A set bit in wanted is a sub-block still to be fetched, so only clear ones can be
            // offered. If positions 1 and 2 are asked for and 1 is still wanted here, just 2 is
            // offered.
            for (unsigned int i = 0; i < block->wanted.size(); ++i)
                if (!block->wanted.test(i) && asked(i))
                    offer(i);
        } else {
            // An empty slot has nothing outstanding, so each asked position up to the slot's bit
            // count can be offered.
            const auto n = static_cast<unsigned int>(record->bits_of(ask.master_index));
            for (unsigned int i = 0; i < n; ++i)
                if (asked(i))
                    offer(i);
        }
    } else {
        for (unsigned int i = 0; i < sub_blocks_per_master; ++i)
            if (asked(i) && master_start + i * sub_block_size < size)
                offer(i);
    }
    if (offers.empty())
        return;
    // The window is drawn on only once there is something to offer, so an ask that cannot be
    // served does not make it grow. A window of 4 with 3 offers sends 3.
    const std::uint32_t count =
        std::min<std::uint32_t>(take_give_window(file_id), static_cast<std::uint32_t>(offers.size()));
    std::vector<unsigned int> drawn;
    if (!miscmethods::generate_unique_random_numbers(0, static_cast<unsigned int>(offers.size() - 1), count,
                                                     drawn))
        return;
    for (const unsigned int position : drawn)
        send_give_block_packet(file_id, offers[position].first, offers[position].second, record, path);
}

void server::send_give_block_packet(std::uint32_t file_id, std::uint32_t sub_block, std::uint32_t length,
                                    file_desc* record, const std::string& path)
{
    // Without a record the path is the only source, so one of the two must be there.
    if (length == 0 || length > sub_block_size || (record == nullptr && path.empty()))
        return;
    std::vector<unsigned char> data(length);
    const auto offset = static_cast<std::int64_t>(static_cast<std::uint64_t>(sub_block) * sub_block_size);
    std::size_t read = 0;
    if (record != nullptr) {
        if (record->synchronizer == nullptr ||
            !record->synchronizer->seek_and_read(offset, filemovemode::BEGIN, data.data(), length, &read))
            return;
    } else {
        fileaccess file;
        if (!file.open(path, fileopenmode::READ, filesharemode::SHARE_ALL, filecreatemode::OPEN_EXISTING))
            return;
        const fileaccess_closer closer(file);
        if (!file.seek(offset, filemovemode::BEGIN) || !file.read(data.data(), length, &read))
            return;
    }
    // A sub-block goes out whole or not at all; a short read, as from a file that has shrunk,
    // sends nothing.
    if (read < length)
        return;
    debug_log("TV_LAN_SYNC_SEND_BLOCK");
    for (datagram& piece : split_sub_block(header_, file_id, sub_block, data.data(), length))
        send(std::move(piece));
}

// Returns how many sub-blocks one ask may bring: 1 for a file not yet listed, then 2, 4 and so on
// up to sub_blocks_per_master. An entry of zero is not doubled and keeps giving 1.
std::uint32_t server::take_give_window(std::uint32_t file_id)
{
    const std::lock_guard<std::mutex> lock(give_window_mutex_);
    for (auto& entry : give_windows_) {
        if (entry.first != file_id)
            continue;
        if (entry.second == 0)
            return 1;
        entry.second = std::min<std::uint32_t>(entry.second * 2, sub_blocks_per_master);
        return entry.second;
    }
    trim_give_windows();
    give_windows_.emplace_back(file_id, 1);
    return 1;
}

// Called when a block of the file arrives from the network. The zero it stores holds this member
// to one sub-block per ask for as long as the entry lasts.
void server::reset_give_window(std::uint32_t file_id)
{
    const std::lock_guard<std::mutex> lock(give_window_mutex_);
    for (auto& entry : give_windows_) {
        if (entry.first == file_id) {
            entry.second = 0;
            return;
        }
    }
    trim_give_windows();
    give_windows_.emplace_back(file_id, 0);
}

// The caller must hold give_window_mutex_. Entries are appended, so the first five are the oldest;
// at ten entries they go, and the caller's new one becomes the sixth.
void server::trim_give_windows()
{
    if (give_windows_.size() >= 10)
        give_windows_.erase(give_windows_.begin(), give_windows_.begin() + 5);
}

} // namespace lan
