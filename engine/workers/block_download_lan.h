#pragma once

#include "transfer/lan/lan_manager.h"

#include <cstdint>
#include <utility>
#include <vector>

class baaddblock;
class file_synchronizer;
class transfertimer;

// The rebuild's use of the LAN exchange: the sub-blocks other members may
// give are asked there first, those they cannot give are fetched from the
// platform and announced to them. The retrieval ends with the object.
class rebuild_lan_step
{
public:
    using range = std::pair<std::uint64_t, std::uint64_t>; // inclusive byte range

    // Asks once whether the exchange runs.
    rebuild_lan_step(lan::manager& lan, long long file_id, std::uint64_t size);
    ~rebuild_lan_step();
    rebuild_lan_step(const rebuild_lan_step&) = delete;
    rebuild_lan_step& operator=(const rebuild_lan_step&) = delete;

    // One add action, in action order: wanted from the LAN, or a range to fetch.
    void add(const baaddblock& action, std::vector<range>& fetch);
    // Registers the wanted sub-blocks; when the exchange refuses, they join `fetch`.
    void start(file_synchronizer& synchronizer, transfertimer* timer, std::vector<range>& fetch);
    // True while the exchange may still deliver sub-blocks.
    bool pending() const { return pending_; }
    // Waits for sub-blocks the exchange gave up on and appends them to `fetch`;
    // returns at once when something is to be fetched or nothing more will come.
    void poll(std::vector<range>& fetch);
    // The whole sub-blocks among ranges just fetched from the platform.
    void announce(const std::vector<range>& fetched);
    void stop();

private:
    lan::manager& lan_;
    long long file_id_;
    std::uint64_t size_;
    bool used_;
    bool active_ = false;
    bool pending_ = false;
    lan::wanted_list wanted_;
    std::uint64_t cursor_ = 0;
    bool slot_present_ = false;
};
