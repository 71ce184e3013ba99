#pragma once

#include "MiscClasses/fileaccess.h"

#include <cstddef>
#include <cstdint>
#include <mutex>

// The open file being rebuilt, shared by the rebuilding thread and the LAN
// exchange: each seek and its read or write happen under one mutex.
class file_synchronizer
{
public:
    explicit file_synchronizer(fileaccess* file) : file_(file) {}

    bool seek_and_read(std::int64_t offset, filemovemode::file_move_mode mode, void* buffer,
                       std::size_t count, std::size_t* read_count);
    bool seek_and_write(std::int64_t offset, filemovemode::file_move_mode mode, const void* data,
                        std::size_t count, std::size_t* written_count);

private:
    std::mutex mutex_;
    fileaccess* file_;
};
