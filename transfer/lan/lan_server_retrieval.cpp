/*
 * Fetches sub-blocks of files from other members on the local network, with one record per file
 * keyed by the low 32 bits of its id. Starting a retrieval asks for one master block; a 50 ms
 * timer watches that ask and chains the next, while incoming pieces fill the record. When
 * reporting progress throws, the file pauses and a slower timer polls until it may go on. Packet
 * and timer handlers share the records under retrieval_mutex_, a plain std::mutex, so it must be
 * released before send_ask_blocks_packet takes it again.
 */
#include "transfer/lan/lan_server.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/miscmethods.h"
#include "MiscClasses/tolvaneexception.h"
#include "http/transfertimer.h"
#include "transfer/lan/lan_log.h"

namespace lan {

namespace {

// Going through the unsigned type keeps the cut well defined for negative ids: -1 gives
// 0xffffffff, and 0x100000005 gives 5. Lookups by platform id have to use this same cut to find
// the record.
std::uint32_t low_bits(long long file_id)
{
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(file_id) & 0xffffffffULL);
}

} // namespace

// Returns false when the server is not running or the file already has a record. The synchronizer
// and timer are passed on as raw pointers and used later by the handlers, so they must stay valid
// until the retrieval has been stopped.
bool server::start_file_retrieval(long long platform_id, const wanted_list& wanted, std::uint64_t size,
                                  file_synchronizer* synchronizer, transfertimer* timer)
{
    if (!is_running())
        return false;
    const std::uint32_t file_id = low_bits(platform_id);
    {
        const std::lock_guard<std::mutex> lock(retrieval_mutex_);
        if (retrievals_.count(file_id) != 0)
            return false;
        auto record = std::make_unique<file_desc>(file_id, size, synchronizer, timer, work_loop_);
        for (const wanted_block& block : wanted) {
            const std::uint32_t length = block.get<2>();
            // A length outside 1 to sub_block_size cannot be a sub-block, so the entry is dropped
            // and the rest of the list still counts.
            if (length == 0 || length > sub_block_size)
                continue;
            record->add_unavailable_sub_block(block.get<0>(), block.get<1>(), length);
        }
        retrievals_.emplace(file_id, std::move(record));
    }
    debug_line("TV_LAN_SYNC_FILE_TRANSFER_STARTED", conversions::uint_to_string(file_id));
    send_ask_blocks_packet(file_id);
    return true;
}

// Sends at most one ask and arms the timer that follows it up. When no slot qualifies, nothing is
// armed and the chain of asks ends there.
void server::send_ask_blocks_packet(std::uint32_t file_id)
{
    if (!is_running())
        return;
    const std::lock_guard<std::mutex> lock(retrieval_mutex_);
    const auto found = retrievals_.find(file_id);
    if (found == retrievals_.end())
        return;
    file_desc& record = *found->second;
    const auto slot_total = static_cast<unsigned int>(record.slot_count());
    // Without this check slot_total - 1 would wrap around to the largest unsigned value.
    if (slot_total == 0)
        return;
    // As many distinct numbers are drawn as there are slots, so the result is a random order that
    // visits each slot once.
    std::vector<unsigned int> order;
    if (!miscmethods::generate_unique_random_numbers(0, slot_total - 1, slot_total, order))
        return;
    for (const unsigned int m : order) {
        const auto& block = record.master_slots[m];
        // Two unanswered asks use up a block's chances. It is passed over from then on and left
        // for get_failed_blocks to hand out.
        if (!block || block->is_complete() || block->failed_asks >= 2)
            continue;
        ask_fields ask;
        ask.file_id = file_id;
        ask.master_index = m;
        ask.wanted = block->get_bitset_as_uint16();
        // The timer handler gets only the file id, so the record has to remember which slot the
        // current ask is about, and got_data must start false for a silent ask to count as failed.
        record.current_master_index = m;
        record.got_data = false;
        record.current_ask_bytes = 0;
        record.ask_time = now();
        record.ask_deadline = record.ask_time + std::chrono::milliseconds(10000);
        debug_log("TV_LAN_SYNC_ASK_BLOCKS");
        send(build_ask_blocks(header_, ask));
        record.ask_refresh_timer.expires_after(std::chrono::milliseconds(50));
        // The handler captures the id rather than the record and looks it up again, because the
        // retrieval may be stopped while the wait is pending.
        record.ask_refresh_timer.async_wait([this, file_id](const boost::system::error_code& error) {
            handle_ask_blocks_refresh_timer(error, file_id);
        });
        return;
    }
}

// Runs every 50 ms while an ask is open. It either waits on, or ends the ask because the block is
// finished or the time is up, and then has the next one sent.
void server::handle_ask_blocks_refresh_timer(const boost::system::error_code& error, std::uint32_t file_id)
{
    if (error || !is_running())
        return;
    bool ask_again = false;
    {
        const std::lock_guard<std::mutex> lock(retrieval_mutex_);
        const auto found = retrievals_.find(file_id);
        if (found == retrievals_.end())
            return;
        file_desc& record = *found->second;
        const auto& block = record.master_slots.at(record.current_master_index);
        if (!block || block->is_complete()) {
            ask_again = true;
        } else {
            const auto at = now();
            // The patience grows with the failures: 100 ms on the first try, 200 ms after one
            // failed ask. The ten-second deadline is far beyond that, so it decides only if
            // ask_time has been moved forward since the ask went out.
            const auto limit = std::chrono::milliseconds(block->failed_asks * 100 + 100);
            if (at - record.ask_time > limit || at >= record.ask_deadline) {
                debug_log("TV_LAN_SYNC_ASK_BLOCKS_TIMEOUT");
                // An ask that brought some data is closed without being held against the block, so
                // a slow but working exchange does not use up its two chances.
                if (!record.got_data)
                    ++block->failed_asks;
                ask_again = true;
            } else {
                record.ask_refresh_timer.expires_after(std::chrono::milliseconds(50));
                record.ask_refresh_timer.async_wait([this, file_id](const boost::system::error_code& e) {
                    handle_ask_blocks_refresh_timer(e, file_id);
                });
            }
        }
    }
    // Reached with the lock released, since the call locks the same mutex.
    if (ask_again)
        send_ask_blocks_packet(file_id);
}

void server::handle_give_block_packet(const unsigned char* buffer, std::size_t length)
{
    // A packet has to carry at least one byte of data after its prefix.
    if (length < give_block_prefix + 1)
        return;
    const give_fields give = read_give(buffer, length);
    // Done before the lookup, so it also holds for files that are not being retrieved here. The
    // window's own mutex is released again before retrieval_mutex_ is taken; the serving path
    // nests them the other way round, and holding both here could deadlock.
    reset_give_window(give.file_id);
    const std::lock_guard<std::mutex> lock(retrieval_mutex_);
    const auto found = retrievals_.find(give.file_id);
    if (found == retrievals_.end() || found->second->paused || !tag_copies_match(buffer))
        return;
    file_desc& record = *found->second;
    std::uint32_t sub_length = 0;
    // Progress is reported by the length of a finished sub-block, not by piece, so a piece that
    // does not finish one ends here.
    if (!record.fill_sub_block(give.sub_block, give.piece, give.offset,
                               static_cast<std::uint32_t>(give.piece_length), &sub_length))
        return;
    debug_log("TV_LAN_SYNC_RECV_COMPLETE_BLOCK");
    if (record.timer == nullptr)
        return;
    try {
        record.timer->progress(sub_length, false);
    } catch (const tolvaneexception&) {
        // An exception from the progress call is taken as a request to pause. Pieces that still
        // arrive are then ignored, and cancelling the refresh timer makes its wait end with an
        // error, on which that handler returns without counting a failure.
        record.paused = true;
        record.ask_refresh_timer.cancel();
        record.paused_timer.expires_after(std::chrono::milliseconds(1000));
        const std::uint32_t file_id = give.file_id;
        record.paused_timer.async_wait([this, file_id](const boost::system::error_code& e) {
            handle_file_transfer_paused_timer(e, file_id);
        });
    }
}

// Polls once a second while the transfer timer reports a pause. Clearing the flag lets pieces in
// again, and the new ask restarts the chain that the pause had cut.
void server::handle_file_transfer_paused_timer(const boost::system::error_code& error, std::uint32_t file_id)
{
    if (error || !is_running())
        return;
    {
        const std::lock_guard<std::mutex> lock(retrieval_mutex_);
        const auto found = retrievals_.find(file_id);
        if (found == retrievals_.end())
            return;
        file_desc& record = *found->second;
        if (record.timer != nullptr && record.timer->is_paused()) {
            record.paused_timer.expires_after(std::chrono::milliseconds(1000));
            record.paused_timer.async_wait([this, file_id](const boost::system::error_code& e) {
                handle_file_transfer_paused_timer(e, file_id);
            });
            return;
        }
        record.paused = false;
    }
    send_ask_blocks_packet(file_id);
}

// The result has four forms: false means no retrieval under this id; true with a filled list names
// the failed sub-blocks; true with an empty list means nothing failed is left to report and
// nothing is pending; true with result untouched means asks are still going on.
bool server::get_failed_blocks(long long platform_id, std::unique_ptr<block_pair_list>& result)
{
    const std::lock_guard<std::mutex> lock(retrieval_mutex_);
    const auto found = retrievals_.find(low_bits(platform_id));
    if (found == retrievals_.end())
        return false;
    std::unique_ptr<block_pair_list> failed;
    bool pending = false;
    for (const auto& block : found->second->master_slots) {
        if (!block || block->is_complete())
            continue;
        if (block->failed_asks < 2) {
            pending = true;
            continue;
        }
        for (const auto& sub : block->sub_blocks) {
            if (!failed)
                failed = std::make_unique<block_pair_list>();
            failed->emplace_back(sub.second->number, sub.second->length);
        }
        // Emptying the block keeps the next call from handing out the same sub-blocks a second
        // time.
        block->sub_blocks.clear();
    }
    if (failed) {
        debug_log("TV_LAN_SYNC_FAILED_BLOCKS");
        result = std::move(failed);
    } else if (!pending) {
        result = std::make_unique<block_pair_list>();
    }
    return true;
}

// Only updates the record: no ask is sent and no timer is armed. False means that the file has no
// retrieval.
bool server::add_available_blocks(long long platform_id, const block_pair_list& blocks)
{
    const std::lock_guard<std::mutex> lock(retrieval_mutex_);
    const auto found = retrievals_.find(low_bits(platform_id));
    if (found == retrievals_.end())
        return false;
    for (const block_pair& block : blocks)
        found->second->add_available_sub_block(block);
    return true;
}

void server::stop_file_retrieval(long long platform_id)
{
    const std::uint32_t file_id = low_bits(platform_id);
    std::unique_ptr<file_desc> record;
    {
        const std::lock_guard<std::mutex> lock(retrieval_mutex_);
        const auto found = retrievals_.find(file_id);
        if (found == retrievals_.end())
            return;
        // Logged before the record is moved out, because found->second is null afterwards.
        debug_line("TV_LAN_SYNC_FILE_TRANSFER_STOPPED", conversions::uint_to_string(file_id),
                   conversions::data_size_uintmax_to_string(found->second->total_received));
        // Destroying the timers ends their pending waits with an error, and a handler that was
        // already queued finds no entry for the id; both return without touching the freed record.
        record = std::move(found->second);
        retrievals_.erase(found);
        // Timers are only touched under the retrieval mutex.
        record.reset();
    }
}

} // namespace lan
