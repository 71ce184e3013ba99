/*
 * Splits the adds of a rebuild between the LAN exchange and the platform. add() sorts them,
 * start() registers the wanted blocks, poll() returns those the exchange gave up on, and
 * announce() offers the fetched ones to other members. The calls must come in that order, and
 * stop() ends the retrieval. If the exchange does not run, every add becomes a range to fetch.
 */
#include "engine/workers/block_download_lan.h"

#include "transfer/blockactions.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

constexpr std::uint64_t sub_block = lan::sub_block_size;

} // namespace

rebuild_lan_step::rebuild_lan_step(lan::manager& lan, long long file_id, std::uint64_t size)
    : lan_(lan), file_id_(file_id), size_(size), used_(lan.is_started())
{
}

rebuild_lan_step::~rebuild_lan_step()
{
    stop();
}

void rebuild_lan_step::add(const baaddblock& action, std::vector<range>& fetch)
{
    const std::uint64_t end = action.position + action.length;
    // The exchange deals in numbered sub-blocks checked by digest, so an add qualifies only if it
    // has one, starts on a sub-block border and fits in one.
    if (used_ && !action.md5.empty() && action.position % sub_block == 0 && action.length <= sub_block)
        wanted_.emplace_back(static_cast<std::uint32_t>(action.position / sub_block), action.md5,
                             action.length);
    else if (action.length > 0)
        fetch.emplace_back(action.position, end - 1);
    if (!used_)
        return;
    // Slots before this action hold data already: the file is worth serving.
    while (cursor_ + sub_block <= action.position) {
        slot_present_ = true;
        cursor_ += sub_block;
    }
    while (cursor_ < end)
        cursor_ += sub_block;
}

void rebuild_lan_step::start(file_synchronizer& synchronizer, transfertimer* timer, std::vector<range>& fetch)
{
    if (!used_)
        return;
    if (cursor_ < size_)
        slot_present_ = true;
    // Nothing to ask for and nothing to offer.
    if (wanted_.empty() && !slot_present_)
        return;
    if (lan_.start_file_retrieval(file_id_, wanted_, size_, &synchronizer, timer)) {
        active_ = true;
        pending_ = !wanted_.empty();
        return;
    }
    used_ = false;
    for (const lan::wanted_block& block : wanted_) {
        const std::uint64_t from = std::uint64_t{block.get<0>()} * sub_block;
        if (from < size_)
            fetch.emplace_back(from, from + std::min(sub_block, size_ - from) - 1);
    }
    wanted_.clear();
}

void rebuild_lan_step::poll(std::vector<range>& fetch)
{
    while (pending_) {
        std::unique_ptr<lan::block_pair_list> failed;
        if (!lan_.get_failed_blocks(file_id_, failed)) {
            // The exchange went away: what it had not given stays missing.
            stop();
            return;
        }
        // An empty list means all is settled; a null one means no news yet, so the loop waits and
        // asks again.
        if (failed && failed->empty())
            pending_ = false;
        else if (failed)
            for (const lan::block_pair& block : *failed) {
                const std::uint64_t from = std::uint64_t{block.first} * sub_block;
                if (block.second > 0)
                    fetch.emplace_back(from, from + block.second - 1);
            }
        if (!fetch.empty() || !pending_)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

void rebuild_lan_step::announce(const std::vector<range>& fetched)
{
    if (!active_)
        return;
    lan::block_pair_list available;
    for (const range& r : fetched) {
        const std::uint64_t length = r.second - r.first + 1;
        if (r.first % sub_block == 0 && length <= sub_block)
            available.emplace_back(static_cast<std::uint32_t>(r.first / sub_block),
                                   static_cast<std::uint32_t>(length));
    }
    if (!available.empty())
        lan_.add_available_blocks(file_id_, available);
}

void rebuild_lan_step::stop()
{
    // Guarded by active_, so the destructor may call this again after an explicit stop.
    if (active_)
        lan_.stop_file_retrieval(file_id_);
    active_ = false;
    pending_ = false;
}
