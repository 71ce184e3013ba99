#pragma once

#include "MiscClasses/apiresponse_code.h"
#include "model/FileInfoCustom.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class apifunctions;

// A created file's platform record, read by its guid when the cache knows
// one, else by its id.
struct file_record
{
    std::unique_ptr<FileInfoCustom> record;
    ApiResponse status = NoAnswer;
};
file_record read_file_record(const apifunctions& api, long long target, int task);

// Reads the records of the files the remote thread handles next on threads
// of their own (each with its own platform client), so that the round trips
// of the next ones overlap the handling of the one before. At most `limit`
// records are asked or held at a time, read by at most `readers` threads at
// once; an answer is given once, to the handler that takes it.
class record_readahead
{
public:
    explicit record_readahead(std::size_t limit = 2, std::size_t readers = 1);
    ~record_readahead();
    record_readahead(const record_readahead&) = delete;
    record_readahead& operator=(const record_readahead&) = delete;

    // Ignored when already asked or when `limit` records are on their way.
    void ask(long long target, int task);
    // The answer for that file, waited for when on its way; false when it was not asked.
    bool take(long long target, int task, file_record& answer);
    // Answers nobody took are forgotten (their events went another way);
    // reads not started are dropped, reads on their way let finish.
    void forget();

private:
    using key = std::pair<long long, int>;
    struct slot
    {
        bool ready = false;
        file_record answer;
        std::exception_ptr failure;
    };
    struct reader
    {
        std::thread thread;
        // Whether the thread still waits for asks (it ends after IDLE_END without
        // one, detached: only a stop's end is joined).
        bool reading = false;
    };
    void loop(reader& self);
    // Starts a reader when the asks outnumber the readers waiting for one.
    void wake_reader(std::vector<std::thread>& ended);

    const std::size_t limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<key> wanted_;
    std::map<key, slot> slots_;
    std::size_t in_flight_ = 0;
    std::size_t waiting_readers_ = 0;
    bool stopping_ = false;
    std::vector<reader> readers_;
    static constexpr std::chrono::milliseconds IDLE_END{2000};
};
