#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace ruvedtest {

// One change as the platform reports it in its event stream.
struct PlatformEvent
{
    std::uint64_t id = 0;
    std::string action; // "NEW", "EDIT", "DELETE", ...
    std::string type;   // "Fichier", "Dossier", "Lock", "Droit", ...
    std::uint64_t target_id = 0;
    std::uint64_t parent_id = 0;
    std::string author; // account id of whoever made the change
};

// The platform's event log: every change appends one event with the next id.
class EventLog
{
public:
    // How long the platform holds a long poll while nothing new arrives:
    // within the client's time-out of a poll (200 s).
    static constexpr std::chrono::seconds platform_poll_hold{120};

    std::uint64_t append(const std::string& action, const std::string& type, std::uint64_t target_id,
                         std::uint64_t parent_id, const std::string& author);
    // Events with an id at or above `from`, oldest first, at most `limit` of them.
    std::vector<PlatformEvent> since(std::uint64_t from, std::size_t limit) const;
    // The same, waiting up to `hold` for a first one to be appended (a long poll);
    // the time waited is added to `waited` when given.
    std::vector<PlatformEvent> wait_since(std::uint64_t from, std::size_t limit,
                                          std::chrono::milliseconds hold,
                                          std::chrono::nanoseconds* waited = nullptr) const;
    std::vector<PlatformEvent> all() const;
    // Id of the newest event; 0 while the log is empty.
    std::uint64_t latest() const;
    // The id the next event gets (must not go back).
    void set_next_id(std::uint64_t id);

    // Kept across restarts (platform_restore.cpp).
    std::uint64_t next_id() const;
    void restore(std::vector<PlatformEvent> events, std::uint64_t next_id);

    // What the event routes serve: events per page, and how long a long poll
    // is held while nothing new arrives.
    void set_page_size(std::size_t events);
    std::size_t page_size() const;
    void set_poll_hold(std::chrono::milliseconds hold);
    std::chrono::milliseconds poll_hold() const;
    // Answers the long polls held now, and holds none from now on: what
    // waits on them (a client stopping, the platform's own stop) need not
    // wait the hold out.
    void end_holds();

    // Keeps the events appended from now on out of the stream (the platform
    // is slow to report them) until `release`; `latest` still counts them.
    void hold();
    void release();

    // From now on an event stays out of the stream and of `latest` until it
    // is published (the program publishes what it has stored).
    void publish_when_stored();
    void publish(std::uint64_t through);
    // Every event with an id above `id`, published or not (what a store writes).
    std::vector<PlatformEvent> appended_after(std::uint64_t id) const;

private:
    std::vector<PlatformEvent> since_locked(std::uint64_t from, std::size_t limit) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable appended_;
    std::size_t page_size_ = 1000;
    std::chrono::milliseconds poll_hold_{1000};
    bool holds_ended_ = false;
    std::vector<PlatformEvent> events_;
    std::uint64_t next_id_ = 1;
    std::uint64_t held_from_ = 0; // first id kept back; 0: none
    bool stored_only_ = false;    // only published events are shown
    std::uint64_t published_ = 0; // newest published id when stored_only_
};

} // namespace ruvedtest
