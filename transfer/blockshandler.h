#pragma once

#include "http/blockrecords.h"
#include "transfer/blockactions.h"
#include "transfer/signaturetable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class block_platform;

// The block delta engine. Every result is a new heap object owned by the
// caller; failures are null results with a log line.
class blockshandler
{
public:
    static constexpr std::uint64_t master_block_size = 0x100000;
    static constexpr std::uint64_t sub_block_size = 0x10000;
    static constexpr std::uint32_t sub_blocks_per_master = 16;
    static constexpr std::size_t search_buffer_size = 524288;
    // Bytes read at once by the digest pass, digested while still in cache.
    static constexpr std::size_t read_piece_size = 0x20000;
    // Bytes of changed master blocks kept from the digest pass for the window
    // search, so that it need not read them again.
    static constexpr std::uint64_t held_bytes_limit = 0x800000;
    static constexpr std::uint64_t record_max_length = 0xA00000; // one data record
    static constexpr std::uint32_t copy_record_size = 13;
    static constexpr std::uint32_t data_record_prefix = 13;
    static constexpr std::uint32_t existing_file_header_size = 29;
    static constexpr std::uint32_t new_file_header_size = 33; // plus the name

    blockshandler() = default;
    ~blockshandler() = default;

    // --- Signatures and planning ---
    static md5hashlist* get_master_blocks_md5(const std::string& path);
    // The same, with the whole file's MD5 from the same read into `whole`.
    static md5hashlist* get_master_blocks_md5(const std::string& path, std::string& whole);
    static std::vector<std::string>* get_md5_for_sub_blocks(const std::string& path, std::uint32_t master);
    // Every index of `a` whose digest occurs nowhere in `b`, ascending.
    static std::vector<std::uint32_t>* get_hashes_diffs(const md5hashlist& a, const md5hashlist& b);
    // Marks in `table` every sub-block found in [start, end) of the file.
    static void find_matches(const std::string& path, signaturetable& table, std::uint64_t start,
                             std::uint64_t end);
    // The same search over the n bytes at data, which lie at offset base of the file.
    static void find_matches(const unsigned char* data, std::size_t n, signaturetable& table,
                             std::uint64_t base);
    // Null when the platform's sub-block signatures cannot be had; passes on
    // what the signature request throws.
    static blockactionlist* generate_upload_actions(const md5hashlist& local, const md5hashlist& remote,
                                                    const std::string& path, std::uint64_t size,
                                                    std::int64_t file_id, block_platform* api);
    // The master digests of the file (into `local`) and its upload actions in
    // one: the changed master blocks read for their digests are searched from
    // memory (up to held_bytes_limit), not read again. Same plan and same
    // failures as the two steps apart; null also when the file cannot be read.
    static blockactionlist* plan_upload(const std::string& path, const md5hashlist& remote,
                                        std::uint64_t size, std::int64_t file_id, block_platform* api,
                                        md5hashlist& local);
    static bool block_sorter(const std::pair<std::uint64_t, std::uint64_t>& a,
                             const std::pair<std::uint64_t, std::uint64_t>& b)
    {
        return a.first < b.first;
    }

    // --- Request bodies ---
    // The header carries ids in 4 bytes: a larger id is never cut, the header
    // is refused (null) and the upload goes by the whole-file road.
    static bool fits_in_header(std::int64_t id);
    static blockrequest* generate_block_request_header(std::int64_t parent_id, const std::string& name,
                                                       const std::string& md5, std::uint64_t size);
    static blockrequest* generate_block_request_header(std::int64_t file_id, const std::string& md5,
                                                       std::uint64_t size);
    // Null when no copy action comes before the first add.
    static blockrequest* generate_copy_blocks_request(const blockactionlist& actions);
    // The data intervals of the add actions, in order, none longer than one record.
    static std::vector<blockinterval*> get_intervals_from_add_blocks(const blockactionlist& actions);
    static std::uint64_t get_block_request_size(const blockactionlist& actions, bool count_copies,
                                                bool count_adds);
    // Length of the data part: the data records and the end marker.
    static std::uint64_t data_part_size(const std::vector<blockinterval*>& intervals);

    // Appends add actions covering [start, end) in pieces of at most one record.
    static void append_adds(blockactionlist& actions, std::uint64_t start, std::uint64_t end);

private:
    // Master blocks kept in memory: `at[i]` is the offset in `bytes` of
    // master block i, absent when it was not kept.
    struct held_masters
    {
        struct entry
        {
            std::uint32_t master;
            std::size_t offset; // in memory
            std::size_t length;
        };
        held_masters();
        // Room for the kept masters of a file of that size, taken at once.
        void reserve_for(std::uint64_t file_size);
        // Where the next master block may be read so that it can be kept
        // without a copy; null when there is no room left.
        unsigned char* next_slot() const;
        void keep(std::uint32_t master, std::size_t length);
        // The bytes of masters first..last when all were kept (their length
        // into `length`); null otherwise.
        const unsigned char* find(std::uint32_t first, std::uint32_t last, std::size_t& length) const;

        struct memory_release
        {
            std::size_t bytes;
            void operator()(unsigned char* at) const;
        };
        std::unique_ptr<unsigned char, memory_release> memory;
        std::size_t capacity = 0;
        std::size_t used = 0;
        std::vector<entry> entries; // ascending masters, end to end in memory
    };
    static md5hashlist* digest_masters(const std::string& path, const md5hashlist* remote, held_masters* held,
                                       std::string* whole = nullptr);
    static blockactionlist* plan_actions(const md5hashlist& local, const md5hashlist& remote,
                                         const std::string& path, std::uint64_t size, std::int64_t file_id,
                                         block_platform* api, const held_masters* held);
};

void free_blockrequest(blockrequest* request);
void free_intervals(std::vector<blockinterval*>& intervals);
