#pragma once

#include "http/basic_http_client.h"
#include "http/blockrecords.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

class FileInfoCustom;

// Streams the changed part of a file to the platform in one PUT: the file
// header block, the optional copy-request block, one chunk per added range
// (read from the file only when libcurl asks for it) and an end mark; and
// resumes such a body after a cut.
class block_http_client : public basic_http_client
{
public:
    static constexpr std::uint32_t chunk_prefix = 13; // 0x00, offset (8 bytes), length (4 bytes)

    struct first_request_data
    {
        std::string path;
        blockrequest* header = nullptr;
        std::uint32_t header_position = 0;
        blockrequest* copies = nullptr;
        std::uint32_t copies_position = 0;
        std::vector<blockinterval*>* intervals = nullptr; // owned, with the intervals
        std::uint32_t interval_count = 0;
        std::uint32_t next_interval = 0;
        std::unique_ptr<unsigned char[]> chunk;
        std::uint32_t chunk_position = 0;
        std::uint32_t chunk_length = 0;

        first_request_data() = default;
        ~first_request_data() { reset(); }
        first_request_data(const first_request_data&) = delete;
        first_request_data& operator=(const first_request_data&) = delete;
        void reset();
    };

    struct resume_request_data
    {
        std::string path;
        std::vector<blockinterval*>* intervals = nullptr; // the caller's
        std::uint32_t interval_count = 0;
        std::uint32_t next_interval = 0;
        std::unique_ptr<unsigned char[]> chunk;
        std::uint32_t chunk_position = 0;
        std::uint32_t chunk_length = 0;
        std::uint64_t skip = 0;

        void reset();
    };

    block_http_client() = default;
    block_http_client(const block_http_client& other);
    block_http_client& operator=(const block_http_client& other);
    ~block_http_client() override = default;

    // First request; `copies` may be null. Returns the parsed answer (owned by
    // the caller) or null; throws tolvaneexception.
    FileInfoCustom* upload_file_by_blocks(int task_id, const std::string& path,
                                          const std::string& request_path,
                                          const std::list<std::string>* headers, blockrequest* header,
                                          blockrequest* copies, std::vector<blockactionbase*>* actions);
    // Resumed request: the body without its two blocks and without the first
    // `skip` bytes of the chunk section.
    FileInfoCustom* resume_task(int task_id, const std::string& path, const std::string& request_path,
                                const std::list<std::string>* headers, unsigned long skip,
                                std::vector<blockinterval*>* intervals, unsigned long content_length);

    static std::size_t first_request_callback(char* buffer, std::size_t size, std::size_t count,
                                              void* record);
    static std::size_t resume_request_callback(char* buffer, std::size_t size, std::size_t count,
                                               void* record);
    static int seek_callback(void* record, curl_off_t offset, int origin);

    // Content length of a first request.
    static std::uint64_t content_length_of(const blockrequest* header, const blockrequest* copies,
                                           const std::vector<blockinterval*>& intervals);

private:
    void init_members();
    std::list<std::string> header_lines(const std::list<std::string>* headers) const;
    // Queues the PUT whose body `read_function` streams from `record`; false when refused.
    bool queue_block_request(http_client::data_fn read_function, void* record, const char* caller,
                             const std::string& request_path, const std::list<std::string>* headers,
                             unsigned long content_length, unsigned int& id);
    void log_unparsed_answer(const std::string& request_path, const http_response& response,
                             const char* operation) const;

    first_request_data first_request;
    resume_request_data resume_request;
};
