#pragma once

#include "http/blockrecords.h"
#include "transfer/blockactions.h"
#include "transfer/signaturetable.h"

#include <cstdint>
#include <string>
#include <vector>

// What the platform says of a file about to be uploaded.
struct uploadcheck
{
    enum state : int
    {
        ABSENT = 0,  // the platform does not have the file
        DELTA = 1,   // it has another version: `hashes` and `file_id` are set
        EXISTS = 2,  // it already has this content
        RESUME = 3,  // an upload task of this key holds `received` body bytes
        REFUSED = 4, // rights, lock, quota or name refused
    };
    state status = REFUSED;
    md5hashlist hashes;
    std::int64_t file_id = 0;
    std::uint64_t received = 0;
};

// The platform calls the delta engine and the block upload rely on. The API
// client implements it over HTTP; tests use a fake platform.
class block_platform
{
public:
    virtual ~block_platform() = default;

    // Null on failure (nothing is thrown for a plain failure).
    virtual uploadcheck* check_file_state(const std::string& name, const std::string& md5, std::uint64_t size,
                                          std::int64_t parent_id, const std::string& task_key) = 0;
    // The XOR keys and digests of every sub-block of the listed master blocks
    // (keys of 0 left out); null on an unexpected answer; throws
    // tolvaneexception when refused.
    virtual signaturetable* get_xor_and_md5_sigs(std::int64_t file_id,
                                                 const std::vector<std::uint32_t>& master_indices) = 0;
    // Sends a whole body; true when the platform accepted the file, false
    // when the send stopped without an exception (the task can resume).
    virtual bool upload_file_by_blocks(int task_id, const std::string& path, const std::string& request_path,
                                       blockrequest* header, blockrequest* copies,
                                       blockactionlist* actions) = 0;
    // Sends the data part from `offset` on; same answers.
    virtual bool resume_task(int task_id, const std::string& path, const std::string& request_path,
                             std::uint64_t offset, std::vector<blockinterval*>* intervals,
                             std::uint64_t remaining) = 0;
    virtual bool delete_task(const std::string& task_key) = 0;
    // The whole content in one request, for ids the block header cannot
    // carry: a new version of `file_id`, or (0) a new file `name` in
    // `parent_id`. True when the platform holds the content.
    virtual bool upload_whole_file(const std::string& path, const std::string& name, const std::string& md5,
                                   std::int64_t parent_id, std::int64_t file_id) = 0;
};
