#pragma once

#include "platform/stoppable_sleep.h"
#include "storage/eventnumbersmanager.h"

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>

// Saver of the collected event numbers: every second it takes the manager's
// map and writes it to the event-number table; a map whose write failed is
// kept and written again before anything newer. Once a task has had
// `NUMBERS_BETWEEN_TRIMS` numbers written, its handled rows below the resume
// point are forgotten: the table stays small however long the client runs.
class eventnumbershandler
{
public:
    using writer = std::function<bool(eventnumbersmap*)>;
    using trimmer = std::function<bool(int task)>;

    // Writes and trims through the database facade.
    eventnumbershandler();
    // Writes and trims through the given functions (tests inject failures this way).
    explicit eventnumbershandler(writer write, trimmer trim = nullptr,
                                 std::size_t numbers_between_trims = NUMBERS_BETWEEN_TRIMS);

    // The saver loop; returns only after request_stop(), once everything
    // collected so far has been written (or could not be).
    void start_working();
    // One turn of the loop without the pause; false when a write failed.
    bool run_turn();
    // Asks the loop to finish: it writes what is left and returns.
    void request_stop();

    static const int MILLISECONDS_BETWEEN_TURNS = 1000;
    static const std::size_t NUMBERS_BETWEEN_TRIMS = 10000;

private:
    bool save_unsaved();
    void trim_when_due(const eventnumbersmap& written);
    // Sleeps up to the given time; true when a stop was requested.
    bool pause(int milliseconds);

    writer write_;
    trimmer trim_;
    std::size_t numbers_between_trims_;
    std::unordered_map<int, std::size_t> written_since_trim_;
    std::unique_ptr<eventnumbersmap> unsaved_numbers;
    // One system call a pass while nothing stops it.
    platform::stoppable_sleep pause_;
};
