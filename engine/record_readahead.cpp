#include "engine/record_readahead.h"

#include "api/apifunctions.h"
#include "api/kept_api.h"
#include "storage/databasesynchronisation.h"

#include <algorithm>

file_record read_file_record(const apifunctions& api, long long target, int task)
{
    databasesynchronisation* const db = databasesynchronisation::get_instance();
    QString guid = db->getFileGuid(target, task, false);
    if (guid.isEmpty())
        guid = db->getFileGuid(target, task, true);
    const std::pair<FileInfoCustom*, ApiResponse> read =
        guid.isEmpty() ? api.get_file_infos(target, true) : api.getFileInfos(guid);
    file_record answer;
    answer.record.reset(read.first);
    answer.status = read.second;
    return answer;
}

record_readahead::record_readahead(std::size_t limit, std::size_t readers)
    : limit_(limit), readers_(std::max<std::size_t>(readers, 1))
{
}

record_readahead::~record_readahead()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (reader& each : readers_)
        if (each.thread.joinable())
            each.thread.join();
}

void record_readahead::wake_reader(std::vector<std::thread>& ended)
{
    if (wanted_.size() <= waiting_readers_)
        return;
    for (reader& each : readers_) {
        if (each.reading)
            continue;
        // A reader left idle has let itself go (or is returning): a new one takes its place.
        ended.push_back(std::move(each.thread));
        each.reading = true;
        each.thread = std::thread([this, &each] { loop(each); });
        return;
    }
}

void record_readahead::ask(long long target, int task)
{
    std::vector<std::thread> ended;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const key wanted(target, task);
        if (stopping_ || slots_.size() >= limit_ || slots_.count(wanted))
            return;
        slots_.emplace(wanted, slot{});
        wanted_.push_back(wanted);
        wake_reader(ended);
    }
    changed_.notify_all();
    for (std::thread& thread : ended)
        if (thread.joinable())
            thread.join();
}

bool record_readahead::take(long long target, int task, file_record& answer)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const auto found = slots_.find(key(target, task));
    if (found == slots_.end())
        return false;
    changed_.wait(lock, [&] { return found->second.ready; });
    answer = std::move(found->second.answer);
    const std::exception_ptr failure = found->second.failure;
    slots_.erase(found);
    if (failure)
        std::rethrow_exception(failure);
    return true;
}

void record_readahead::forget()
{
    std::unique_lock<std::mutex> lock(mutex_);
    wanted_.clear();
    // A read on its way is let finish: the reader fills its slot.
    changed_.wait(lock, [this] { return in_flight_ == 0; });
    slots_.clear();
}

void record_readahead::loop(reader& self)
{
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    // Closed before the lock is released for the last time: nothing of the
    // reader's connection outlives its end.
    kept_api platform;
    lock.lock();
    for (;;) {
        // Left idle, the reader ends: a stopped engine keeps no thread of it.
        ++waiting_readers_;
        changed_.wait_for(lock, IDLE_END, [this] { return stopping_ || !wanted_.empty(); });
        --waiting_readers_;
        if (stopping_ || wanted_.empty()) {
            self.reading = false;
            // Ended by idleness, it may never be joined (the worker lives as
            // long as the process): it lets itself go. A stop's end is joined.
            if (!stopping_)
                self.thread.detach();
            return;
        }
        const key wanted = wanted_.front();
        wanted_.pop_front();
        ++in_flight_;
        lock.unlock();
        file_record answer;
        std::exception_ptr failure;
        try {
            answer = read_file_record(platform.get(), wanted.first, wanted.second);
        } catch (...) {
            failure = std::current_exception(); // thrown again to the handler that takes it
        }
        lock.lock();
        --in_flight_;
        slot& held = slots_[wanted];
        held.answer = std::move(answer);
        held.failure = failure;
        held.ready = true;
        changed_.notify_all();
    }
}
