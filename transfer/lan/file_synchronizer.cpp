/*
 * Moves bytes at a given position of a shared file, holding the mutex from seek to transfer so
 * that no other call shifts the position in between. A null file or a failed seek returns false
 * and leaves the caller's count untouched.
 */
#include "transfer/lan/file_synchronizer.h"

bool file_synchronizer::seek_and_read(std::int64_t offset, filemovemode::file_move_mode mode, void* buffer,
                                      std::size_t count, std::size_t* read_count)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (file_ == nullptr || !file_->seek(offset, mode))
        return false;
    return file_->read(buffer, count, read_count);
}

bool file_synchronizer::seek_and_write(std::int64_t offset, filemovemode::file_move_mode mode,
                                       const void* data, std::size_t count, std::size_t* written_count)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (file_ == nullptr || !file_->seek(offset, mode))
        return false;
    return file_->write(data, count, written_count);
}
