#pragma once

#include "http/blockrecords.h"
#include "transfer/blockactions.h"

#include <cstdint>
#include <string>
#include <vector>

// The two files that let an interrupted block upload resume: "<key>_h" (the
// header and the copy request) and "<key>_o" (the offsets text), in the
// private uploads folder, readable by this user only.
class uploadcache
{
public:
    // MD5 of name "_" size "_" md5 "_" parent id.
    static std::string upload_task_id(const std::string& name, std::uint64_t size, const std::string& md5,
                                      std::int64_t parent_id);
    static std::string header_cache_path(const std::string& task_key);
    static std::string offsets_cache_path(const std::string& task_key);

    // Replaces the file with a new one (0600, never through a link).
    static bool write_file(const std::string& path, const std::string& content);
    // The whole content; "" when missing, unreadable or not a regular file.
    static std::string read_file(const std::string& path);
    static void remove_file(const std::string& path);

    static std::string header_cache_content(const blockrequest& header, const blockrequest* copies);

    // The file size a header cache announces, when its header and copy
    // records add up; false otherwise.
    static bool check_header_cache(const std::string& content, std::uint64_t& file_size);
    // True when the adds lie inside the file, in order, without overlap.
    static bool check_offsets(const blockactionlist& adds, std::uint64_t file_size);

    // Where a resume starts in the data part.
    struct resume_point
    {
        std::uint64_t offset = 0;    // into the data part
        std::uint64_t remaining = 0; // data part length minus offset
    };
    // False when the platform holds fewer bytes than the header cache or
    // reaches past the data part.
    static bool resume_point_for(std::uint64_t received, std::uint64_t header_cache_size,
                                 const std::vector<blockinterval*>& intervals, resume_point& point);
};
