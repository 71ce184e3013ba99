/*
 * Tracks what is still missing of a file while it is put together from pieces. The file is split
 * into master blocks of up to 16 sub-blocks; a set bit in wanted goes with an entry in sub_blocks,
 * and the methods of file_desc keep the two in step. Sub-block numbers run across the whole file,
 * while bit indexes restart in each master block. Sub-blocks own their buffers; the synchronizer
 * and the timer are borrowed and must outlive their use here.
 */
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/dynamic_bitset.hpp>

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class file_synchronizer;
class transfertimer;

namespace lan {

using block_pair = std::pair<std::uint32_t, std::uint32_t>; // (sub-block number, length)
using block_pair_list = std::vector<block_pair>;

// One file being rebuilt with help from the LAN group. Guarded by the
// server's retrieval mutex.
class file_desc
{
public:
    using time_point = std::chrono::steady_clock::time_point;

    class sub_block
    {
    public:
        sub_block(std::uint32_t number, std::string md5, std::uint32_t length)
            : number(number), md5(std::move(md5)), length(length)
        {
        }

        // True when this piece completed the sub-block and its MD5 matches.
        bool write_data(const unsigned char* piece, std::uint32_t offset, std::uint32_t piece_length);
        void free_members();

        std::uint32_t number;
        std::string md5;
        std::uint32_t length;
        // Null until the first piece arrives and again after a failed MD5 or file write; allocated
        // together with missing.
        std::unique_ptr<unsigned char[]> data;
        // Byte ranges not yet received, both ends included: a 100-byte sub-block starts with 0-99.
        std::unique_ptr<std::list<std::pair<std::uint32_t, std::uint32_t>>> missing;
    };

    class master_block
    {
    public:
        explicit master_block(std::size_t bits) : wanted(bits) {}

        bool is_complete() const { return wanted.none(); }
        // Bit i stands for index i within this master block: wanted indexes 0 and 3 give 9.
        std::uint16_t get_bitset_as_uint16() const;

        boost::dynamic_bitset<> wanted;
        std::unordered_map<std::uint32_t, std::unique_ptr<sub_block>> sub_blocks;
        std::uint32_t failed_asks = 0;
    };

    file_desc(std::uint32_t file_id, std::uint64_t size, file_synchronizer* synchronizer,
              transfertimer* timer, boost::asio::io_context& work);

    std::size_t slot_count() const { return master_slots.size(); }
    // Bits of master block m: 16, fewer for the file's last one.
    std::size_t bits_of(std::uint32_t master_index) const;

    master_block* get_master_block(std::uint32_t number, std::uint32_t* index, bool create);
    void add_unavailable_sub_block(std::uint32_t number, const std::string& md5, std::uint32_t length);
    void add_available_sub_block(const block_pair& block);
    bool fill_sub_block(std::uint32_t number, const unsigned char* piece, std::uint32_t offset,
                        std::uint32_t piece_length, std::uint32_t* sub_block_length);
    void dump_block_states() const {}

    std::uint32_t file_id;
    // A null slot means nothing is wanted there, because nothing was registered or all of it is
    // done.
    std::vector<std::unique_ptr<master_block>> master_slots;
    std::uint64_t file_size;
    std::uint32_t current_master_index = 0;
    bool got_data = false;
    std::uint32_t current_ask_bytes = 0;
    time_point ask_time;
    time_point ask_deadline;
    boost::asio::steady_timer ask_refresh_timer;
    file_synchronizer* synchronizer;
    // fill_sub_block() adds a sub-block's length only after its MD5 has matched and the file write
    // has succeeded.
    std::uint64_t total_received = 0;
    transfertimer* timer;
    bool paused = false;
    boost::asio::steady_timer paused_timer;
};

} // namespace lan
