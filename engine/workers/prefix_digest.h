#pragma once

#include "transfer/running_md5.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

// The MD5 of a file being built, taken on a thread of its own while the
// builder goes on: the builder says how far the file's bytes are final, the
// thread digests up to there. The whole-file check then costs no second pass
// once the last bytes are in. The thread starts with the first final bytes;
// a file of which none were final before the end is digested by finish itself,
// unless the builder handed its bytes over in order as it wrote them.
class prefix_digest
{
public:
    explicit prefix_digest(const std::string& path);
    ~prefix_digest();
    prefix_digest(const prefix_digest&) = delete;
    prefix_digest& operator=(const prefix_digest&) = delete;

    // The bytes before `offset` will not change any more.
    void final_up_to(std::uint64_t offset);
    // Bytes the builder has just written in full at `offset` of the file it
    // holds exclusively: taken into the digest instead of being read back
    // while they continue the digested start and no reading has begun. A
    // write over bytes already taken sends the digest back to the disk.
    void wrote(std::uint64_t offset, const void* data, std::size_t size);
    // The digest of the first `size` bytes (all of them final); "" when the
    // file could not be read.
    std::string finish(std::uint64_t size);

private:
    void run();

    const std::string path_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t final_ = 0;
    std::uint64_t digested_ = 0;
    std::uint64_t calls_ = 0; // final_up_to and finish calls so far
    bool finishing_ = false;
    bool stop_ = false;
    bool failed_ = false;
    bool spoiled_ = false; // a write went back over handed bytes: all is read from the disk
    running_md5 md5_;      // of the first digested_ bytes
    std::string result_;
    std::thread thread_;
};
