#pragma once

#include <cstdint>

// One part of a ranged download: its bytes and where they go in the file.
// The buffer (new[], exactly `size` bytes) is released with the chunk by
// containers::free_chunks_list.
struct httpchunk
{
    unsigned char* data = nullptr;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
};
