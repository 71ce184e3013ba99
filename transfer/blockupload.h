#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class block_platform;
typedef std::vector<std::string> md5hashlist;
struct uploadcheck;

// One block upload of a local file: asks the platform what it holds, plans
// and sends only what it lacks, keeps the resume caches while the platform's
// upload task is alive, and resumes such a task.
class blockupload
{
public:
    enum result : int
    {
        UPLOADED = 0,
        ALREADY_THERE = 1,
        KEPT_FOR_RESUME = 2, // the send stopped; the caches stay for the next attempt
        FAILED = 3,
    };

    blockupload(block_platform& platform, int task_id) : platform_(platform), task_id_(task_id) {}

    // Throws what the platform throws, after deleting the caches and the
    // platform's task.
    // `md5`: the file's digest when the caller already has it ("" hashes the
    // file); `masters`: its master-block digests when already computed.
    result upload(const std::string& path, std::int64_t parent_id, const std::string& md5 = std::string(),
                  const md5hashlist* masters = nullptr);

private:
    struct target;
    result first_upload(const target& file, const uploadcheck& check);
    // An id the block header cannot carry: the whole content in one request.
    result whole_file(const target& file, std::int64_t file_id);
    // FAILED with nothing sent when the caches cannot be trusted.
    result resume(const target& file, std::uint64_t received, bool& untrusted);
    void discard(const target& file);
    template <typename F> result forwarding(const target& file, F&& send);

    block_platform& platform_;
    int task_id_;
    const md5hashlist* masters_ = nullptr;
    std::unique_ptr<md5hashlist> own_masters_; // digested here when the caller had none
};
