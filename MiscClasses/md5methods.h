#pragma once

#include <cstddef>
#include <string>

// MD5 digests as 32 lower-case hexadecimal digits.
class md5methods
{
public:
    static std::string hash(const void* buffer, std::size_t length);
    // Streams the file through one fixed buffer; "" on any failure.
    static std::string hash(const std::string& path);

    static const std::size_t buffer_size = 524288;
};
