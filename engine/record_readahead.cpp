#include "engine/record_readahead.h"

#include "api/apifunctions.h"
#include "api/kept_api.h"
#include "storage/databasesynchronisation.h"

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

record_readahead::record_readahead(std::size_t limit) : limit_(limit) {}

record_readahead::~record_readahead()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (reader_.joinable())
        reader_.join();
}

void record_readahead::ask(long long target, int task)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const key wanted(target, task);
        if (stopping_ || slots_.size() >= limit_ || slots_.count(wanted))
            return;
        slots_.emplace(wanted, slot{});
        wanted_.push_back(wanted);
        if (!reading_) {
            // The reader left idle has let itself go (or is returning): a new one takes over.
            reading_ = true;
            reader_ = std::thread([this] { loop(); });
        }
    }
    changed_.notify_all();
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
    // A read on its way is let finish: the reader fills its slot.
    changed_.wait(lock, [this] { return wanted_.empty(); });
    slots_.clear();
}

void record_readahead::loop()
{
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    // Closed before the lock is released for the last time: nothing of the
    // reader's connection outlives its end.
    kept_api platform;
    lock.lock();
    for (;;) {
        // Left idle, the reader ends: a stopped engine keeps no thread of it.
        changed_.wait_for(lock, IDLE_END, [this] { return stopping_ || !wanted_.empty(); });
        if (stopping_ || wanted_.empty()) {
            reading_ = false;
            // Ended by idleness, it may never be joined (the worker lives as
            // long as the process): it lets itself go. A stop's end is joined.
            if (!stopping_)
                reader_.detach();
            return;
        }
        const key wanted = wanted_.front();
        lock.unlock();
        file_record answer;
        std::exception_ptr failure;
        try {
            answer = read_file_record(platform.get(), wanted.first, wanted.second);
        } catch (...) {
            failure = std::current_exception(); // thrown again to the handler that takes it
        }
        lock.lock();
        wanted_.pop_front();
        slot& held = slots_[wanted];
        held.answer = std::move(answer);
        held.failure = failure;
        held.ready = true;
        changed_.notify_all();
    }
}
