/*
 * Reads file records and folder listings ahead on reader threads and hands them to the handlers
 * that ask for them later. An ask puts an empty slot or listing under its (id, task) key and a job
 * in wanted_; a reader takes the job, reads with mutex_ released, then fills the entry and marks
 * it ready. The take methods wait for that mark. mutex_ guards all the shared maps, counts and
 * flags, and changed_ serves readers, takers and forget alike, hence notify_all throughout.
 */
#include "engine/record_readahead.h"

#include "http/curl_global.h"

#include "api/apifunctions.h"
#include "api/kept_api.h"
#include "engine/folder_snapshot.h"
#include "storage/databasesynchronisation.h"

#include <algorithm>

QString cached_file_guid(long long target, int task, std::vector<std::pair<long long, int>> const& coming)
{
    return databasesynchronisation::get_instance()->getFileGuid(target, task, coming);
}

file_record read_file_record(const apifunctions& api, long long target, const QString& guid)
{
    const std::pair<FileInfoCustom*, ApiResponse> read =
        guid.isEmpty() ? api.get_file_infos(target, true) : api.getFileInfos(guid);
    file_record answer;
    // The raw pointer from the platform client is owned from here on, whatever the status says.
    answer.record.reset(read.first);
    answer.status = read.second;
    return answer;
}

file_record read_file_record(const apifunctions& api, long long target, int task)
{
    return read_file_record(api, target, cached_file_guid(target, task));
}

// No thread starts here: the first ask does that. readers_ gets its final size now, at least one
// place, because each running thread keeps a reference to its own element.
record_readahead::record_readahead(std::size_t limit, std::size_t readers, clock_source now)
    : limit_(limit),
      now_(now ? std::move(now) : clock_source([] { return std::chrono::steady_clock::now(); })),
      readers_(std::max<std::size_t>(readers, 1))
{
}

record_readahead::~record_readahead()
{
    {
        // Set under the mutex, so that no reader can test the flag, miss the notification and then
        // sleep on. Jobs still in wanted_ are not read after it.
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (reader& each : readers_)
        if (each.thread.joinable())
            each.thread.join();
}

void record_readahead::end_idle_readers()
{
    // The threads are moved out under the lock but joined without it: a reader needs the mutex to
    // see the stop and return.
    std::vector<std::thread> ending;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!wanted_.empty())
            return;
        // Seen under the lock, the stop keeps the readers from letting themselves go.
        stopping_ = true;
        for (reader& each : readers_)
            if (each.thread.joinable())
                ending.push_back(std::move(each.thread));
    }
    changed_.notify_all();
    for (std::thread& thread : ending)
        thread.join();
    // While the flag is set, asks are ignored; cleared after the joins, it lets a later ask start
    // readers again.
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
}

void record_readahead::wake_reader(std::vector<std::thread>& ended)
{
    // The new job is already counted: one job with one reader waiting starts nothing, two jobs
    // with one waiting start another reader if a place is free. Otherwise the job stays queued
    // until a reader comes back for it.
    if (wanted_.size() <= waiting_readers_)
        return;
    for (reader& each : readers_) {
        if (each.reading)
            continue;
        // A reader left idle has let itself go (or is returning): a new one takes its place.
        ended.push_back(std::move(each.thread));
        // Marked here rather than by the new thread, so that another ask cannot claim the same
        // place before that thread runs.
        each.reading = true;
        each.thread = std::thread([this, &each] {
            loop(each);
            // Runs after loop has returned, and so after its platform client is destroyed.
            http::release_thread_state();
        });
        return;
    }
}

void record_readahead::queue(const job& next, std::vector<std::thread>& ended)
{
    wanted_.push_back(next);
    wake_reader(ended);
}

void record_readahead::ask(long long target, int task)
{
    std::vector<std::thread> ended;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const key wanted(target, task);
        // Slots count from the ask until they are taken or forgotten: with a limit of 2, two
        // answers nobody took make a third ask ignored. Listings do not count.
        if (stopping_ || slots_.size() >= limit_ || slots_.count(wanted))
            return;
        slots_.emplace(wanted, slot{});
        queue(job{wanted, false}, ended);
    }
    changed_.notify_all();
    // Joined only after the mutex is released, as an ending thread may still need it.
    for (std::thread& thread : ended)
        if (thread.joinable())
            thread.join();
}

bool record_readahead::fresh(const listing& held) const
{
    return now_() - held.asked < SNAPSHOT_LIFE;
}

void record_readahead::drop_old_listings()
{
    // A listing not ready is kept whatever its age, since take_listed may be waiting on it.
    for (auto it = listings_.begin(); it != listings_.end();)
        it = it->second.ready && !fresh(it->second) ? listings_.erase(it) : std::next(it);
}

void record_readahead::ask_folder(long long folder, int task)
{
    std::vector<std::thread> ended;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        drop_old_listings();
        const key wanted(folder, task);
        // A failed listing also counts as held until its life ends, so the folder is not asked
        // again for each of its files.
        if (stopping_ || listings_.count(wanted))
            return;
        listing asked;
        // Life runs from the ask, not the arrival: a listing that took 1500 ms to read is given
        // for 500 ms more, one that took 2000 ms not at all.
        asked.asked = now_();
        listings_.emplace(wanted, std::move(asked));
        queue(job{wanted, true}, ended);
    }
    changed_.notify_all();
    for (std::thread& thread : ended)
        if (thread.joinable())
            thread.join();
}

void record_readahead::hold_folder(long long folder, int task, std::unique_ptr<FolderInfoCustom> listed)
{
    if (!listed)
        return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        drop_old_listings();
        const key wanted(folder, task);
        if (stopping_ || listings_.count(wanted))
            return;
        listing held;
        held.asked = now_();
        held.ready = true;
        held.snapshot = std::make_shared<const folder_snapshot>(std::move(listed));
        listings_.emplace(wanted, std::move(held));
    }
    changed_.notify_all();
}

bool record_readahead::covers(long long folder, int task)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    drop_old_listings();
    const auto found = listings_.find(key(folder, task));
    // A failed listing covers nothing, so its files get reads of their own.
    return found != listings_.end() && (!found->second.ready || found->second.snapshot);
}

bool record_readahead::take(long long target, int task, file_record& answer)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const auto found = slots_.find(key(target, task));
    if (found == slots_.end())
        return false;
    changed_.wait(lock, [&] { return found->second.ready; });
    // Checked after the wait, because the file may be said changed while its read is on its way.
    if (found->second.outdated) {
        slots_.erase(found);
        return false;
    }
    answer = std::move(found->second.answer);
    // Kept aside so that the slot can go before the throw; a failed read then no longer uses up
    // the limit.
    const std::exception_ptr failure = found->second.failure;
    slots_.erase(found);
    if (failure)
        std::rethrow_exception(failure);
    return true;
}

bool record_readahead::take_listed(long long target, int task, long long folder, const QString& guid,
                                   file_record& answer)
{
    std::shared_ptr<const folder_snapshot> snapshot;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto found = listings_.find(key(folder, task));
        if (found == listings_.end())
            return false;
        changed_.wait(lock, [&] { return found->second.ready; });
        // Both are tested after the wait, which may have outlasted the listing's life or let a
        // change in.
        if (!fresh(found->second) || changed_since(target, found->second.asked))
            return false;
        // The shared pointer keeps the snapshot alive without the mutex, even if the listing is
        // dropped meanwhile. The listing itself stays for the folder's other files.
        snapshot = found->second.snapshot;
    }
    if (!snapshot)
        return false;
    std::unique_ptr<FileInfoCustom> record = snapshot->record_of(target, guid);
    if (!record)
        return false;
    answer.record = std::move(record);
    answer.status = Ok;
    return true;
}

bool record_readahead::changed_since(long long target, std::chrono::steady_clock::time_point asked) const
{
    const auto found = changed_files_.find(target);
    // A change stamped at the very moment of the ask counts as later, as the clock cannot tell
    // which came first.
    return found != changed_files_.end() && found->second >= asked;
}

void record_readahead::outdate(long long target)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto now = now_();
    // A stamp this old protects nothing more: for a change at 5000 ms, a listing asked at 4900
    // ends at 6900, and the stamp goes from 7000 on.
    for (auto it = changed_files_.begin(); it != changed_files_.end();)
        it = now - it->second >= SNAPSHOT_LIFE ? changed_files_.erase(it) : std::next(it);
    changed_files_[target] = now;
    // Matched by file id alone, so the slots of every task are marked.
    for (auto& held : slots_)
        if (held.first.first == target)
            held.second.outdated = true;
}

void record_readahead::forget()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // A listing not started is dropped with its slot: nobody would fill it.
    for (const job& dropped : wanted_)
        if (dropped.folder)
            listings_.erase(dropped.wanted);
    wanted_.clear();
    // A read on its way is let finish: the reader fills its slot.
    changed_.wait(lock, [this] { return in_flight_ == 0; });
    // Cleared only after the wait: a reader finishing later would create its slot anew through
    // slots_[...].
    slots_.clear();
}

void record_readahead::read(const job& next, const apifunctions& api)
{
    if (next.folder) {
        std::shared_ptr<const folder_snapshot> snapshot;
        try {
            const std::pair<FolderInfoCustom*, ApiResponse> read =
                api.get_folder_infos(next.wanted.first, 0, apifunctions::WithDates);
            std::unique_ptr<FolderInfoCustom> folder(read.first);
            if (read.second == Ok && folder)
                snapshot = std::make_shared<const folder_snapshot>(std::move(folder));
        } catch (...) {
            // The files' own reads meet the failure again and report it.
        }
        // Reached after a failure too: without the ready mark, a take_listed waiting on this
        // listing would never wake.
        const std::lock_guard<std::mutex> lock(mutex_);
        listing& held = listings_[next.wanted];
        held.snapshot = std::move(snapshot);
        held.ready = true;
        return;
    }
    file_record answer;
    std::exception_ptr failure;
    // An exception leaving the thread's function would end the process, so it travels in the slot
    // instead.
    try {
        answer = read_file_record(api, next.wanted.first, next.wanted.second);
    } catch (...) {
        failure = std::current_exception(); // thrown again to the handler that takes it
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    slot& held = slots_[next.wanted];
    held.answer = std::move(answer);
    held.failure = failure;
    held.ready = true;
}

void record_readahead::loop(reader& self)
{
    // Declared before the client but locked after it: the client is set up without the mutex, and
    // the reverse order of destruction closes it with the mutex still held.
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
        const job next = wanted_.front();
        wanted_.pop_front();
        // Raised under the same lock as the pop, so forget cannot find the job neither queued nor
        // in flight.
        ++in_flight_;
        lock.unlock();
        read(next, platform.get());
        lock.lock();
        --in_flight_;
        changed_.notify_all();
    }
}
