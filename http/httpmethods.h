#pragma once

#include "http/httpchunk.h"

#include <cstdint>
#include <list>
#include <string>
#include <utility>
#include <vector>

class http_client;

// Stateless readers of HTTP messages received through http_client.
class httpmethods
{
public:
    // Inclusive byte range [first, last] asked for in a "Range: bytes=" request.
    using byte_range = std::pair<std::uint64_t, std::uint64_t>;

    httpmethods() = default;
    ~httpmethods() = default;

    static bool get_header(const std::list<std::string>& lines, const std::string& name, std::string* value);
    static bool get_content_length(const std::list<std::string>& lines, unsigned long& length);
    static std::string get_content_md5(const std::list<std::string>& lines);
    static std::string get_location(const std::list<std::string>& lines);
    static std::string get_chunk_separator(const std::list<std::string>& lines);
    static bool get_content_range(const std::string& line, unsigned long& first, unsigned long& last,
                                  unsigned long& total);
    // The parts of a multipart/byteranges body (owned by the caller, see
    // containers::free_chunks_list), or null. Every part must lie inside its
    // announced total and, when `requested` is given, inside one of those ranges.
    static std::list<httpchunk*>* get_parts(const char* data, unsigned long size, const std::string& boundary,
                                            const std::vector<byte_range>* requested = nullptr);
    static bool redirection_to_https_exists(http_client& client, const std::string& url, bool& redirects);
    static bool parse_url(const std::string& url, std::string& scheme, std::string& host, int& port,
                          std::string& path);
};
