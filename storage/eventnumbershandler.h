#pragma once

#include "storage/eventnumbersmanager.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// Saver of the collected event numbers: every second it takes the manager's
// map and writes it to the event-number table; a map whose write failed is
// kept and written again before anything newer.
class eventnumbershandler
{
public:
    using writer = std::function<bool(eventnumbersmap*)>;

    // Writes through the database facade.
    eventnumbershandler();
    // Writes through the given function (tests inject failures this way).
    explicit eventnumbershandler(writer write);

    // The saver loop; returns only after request_stop(), once everything
    // collected so far has been written (or could not be).
    void start_working();
    // One turn of the loop without the pause; false when a write failed.
    bool run_turn();
    // Asks the loop to finish: it writes what is left and returns.
    void request_stop();

    static const int MILLISECONDS_BETWEEN_TURNS = 1000;

private:
    bool save_unsaved();
    // Sleeps up to the given time; true when a stop was requested.
    bool pause(int milliseconds);

    writer write_;
    std::unique_ptr<eventnumbersmap> unsaved_numbers;
    std::mutex pause_mutex_;
    std::condition_variable pause_cv_;
    bool stop_requested_ = false;
};
