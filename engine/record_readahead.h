#pragma once

#include "MiscClasses/apiresponse_code.h"
#include "model/FileInfoCustom.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class apifunctions;
class folder_snapshot;

// A created file's platform record, read by its guid when the cache knows
// one, else by its id.
struct file_record
{
    std::unique_ptr<FileInfoCustom> record;
    ApiResponse status = NoAnswer;
};
file_record read_file_record(const apifunctions& api, long long target, int task);
// The guid the folder cache knows for the file (remote side first), or "".
// The files coming next (file id, task) are looked up with it.
QString cached_file_guid(long long target, int task,
                         std::vector<std::pair<long long, int>> const& coming = {});
// The record read by that guid, else by the id.
file_record read_file_record(const apifunctions& api, long long target, const QString& guid);

// Reads the records of the files the remote thread handles next on threads
// of their own (each with its own platform client), so that the round trips
// of the next ones overlap the handling of the one before. At most `limit`
// records are asked or held at a time, read by at most `readers` threads at
// once; an answer is given once, to the handler that takes it.
// The created files of one folder arriving together have their records
// taken from one listing of the folder instead: a snapshot as a read ahead
// is, kept for SNAPSHOT_LIFE from its ask (what changes after it comes as
// events of its own, handled after these).
class record_readahead
{
public:
    using clock_source = std::function<std::chrono::steady_clock::time_point()>;
    explicit record_readahead(std::size_t limit = 2, std::size_t readers = 1, clock_source now = {});
    ~record_readahead();
    record_readahead(const record_readahead&) = delete;
    record_readahead& operator=(const record_readahead&) = delete;

    // Ignored when already asked or when `limit` records are on their way.
    void ask(long long target, int task);
    // The answer for that file, waited for when on its way; false when it was not asked.
    bool take(long long target, int task, file_record& answer);
    // Answers nobody took are forgotten (their events went another way);
    // reads not started are dropped, reads on their way let finish. Listings
    // read are kept until their life ends.
    void forget();

    // Has the folder's listing read; ignored while one is held or on its way.
    void ask_folder(long long folder, int task);
    // A listing of the folder the handler read itself (its files' entries
    // at least as complete as a read ahead asks), held as one asked now;
    // ignored while one is held or on its way.
    void hold_folder(long long folder, int task, std::unique_ptr<FolderInfoCustom> listed);
    // Whether a listing of the folder is held or on its way (its files need no read of their own).
    bool covers(long long folder, int task);
    // The file's record out of its folder's listing, waited for when on its
    // way; false when there is none, or the listing has no downloadable entry
    // for the file (by `guid` when not empty, else by its id).
    bool take_listed(long long target, int task, long long folder, const QString& guid, file_record& answer);
    // A later event says the file changed on the platform: a record of it
    // read or listed before is not given any more (its handler reads it again).
    void outdate(long long target);
    // Ends and joins the readers waiting for asks (a read on its way ends
    // first), as the engine stops: one left waiting out its idle time would
    // still hold its TLS state when the process ends. Kept while asks wait.
    void end_idle_readers();

    static constexpr std::chrono::milliseconds SNAPSHOT_LIFE{2000};

private:
    using key = std::pair<long long, int>;
    struct slot
    {
        bool ready = false;
        bool outdated = false;
        file_record answer;
        std::exception_ptr failure;
    };
    struct listing
    {
        std::chrono::steady_clock::time_point asked;
        bool ready = false;
        std::shared_ptr<const folder_snapshot> snapshot; // null when the listing failed
    };
    struct job
    {
        key wanted;
        bool folder = false;
    };
    struct reader
    {
        std::thread thread;
        // Whether the thread still waits for asks (it ends after IDLE_END without
        // one, detached: only a stop's end is joined).
        bool reading = false;
    };
    void loop(reader& self);
    void read(const job& next, const apifunctions& api);
    // Drops the listings whose life ended (those on their way stay).
    void drop_old_listings();
    bool fresh(const listing& held) const;
    bool changed_since(long long target, std::chrono::steady_clock::time_point asked) const;
    void queue(const job& next, std::vector<std::thread>& ended);
    // Starts a reader when the asks outnumber the readers waiting for one.
    void wake_reader(std::vector<std::thread>& ended);

    const std::size_t limit_;
    const clock_source now_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<job> wanted_;
    std::map<key, slot> slots_;
    std::map<key, listing> listings_;
    // When a file was last said changed; kept as long as a listing asked before could live.
    std::map<long long, std::chrono::steady_clock::time_point> changed_files_;
    std::size_t in_flight_ = 0;
    std::size_t waiting_readers_ = 0;
    bool stopping_ = false;
    std::vector<reader> readers_;
    static constexpr std::chrono::milliseconds IDLE_END{2000};
};
