#pragma once

// Back end of the program log: log() only appends a line to the pending
// text under a short lock; a writer thread of its own takes the whole text
// every 200 ms while lines come (it sleeps while none does) and writes it
// onto the standard output or into the log file, rotating the file into
// numbered archives past 50 MiB.

#include "MiscClasses/fileaccess.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

// The writer thread's type stays out of the log's header, which most sources include.
namespace boost {
class thread;
}

class asynclogwriter
{
public:
    enum mode : int
    {
        NO_LOG = 0,
        CONSOLE = 1,
        FILE = 2
    };

    // A file larger than this is rotated after the next written batch.
    static constexpr std::uintmax_t MAX_LOG_FILE_SIZE = 52428800;
    static constexpr int MILLISECONDS_BETWEEN_WRITES = 200;
    static constexpr int ARCHIVE_COUNT = 4;

    asynclogwriter();
    asynclogwriter(const asynclogwriter&) = delete;
    asynclogwriter& operator=(const asynclogwriter&) = delete;
    ~asynclogwriter();

    void start_logging();
    void log(std::string_view line) { log_pieces({line}); }
    // One line made of the pieces, in order (the newline is added).
    void log_pieces(std::initializer_list<std::string_view> pieces);
    void set_logging_to_console();
    // Opens path first and switches to it only on success; on failure the
    // writer keeps writing where it wrote before.
    bool set_logging_to_file(const std::string& path);
    // Kept for closing the log file without a new one; nothing calls it today.
    void set_no_log();
    std::string export_log(const std::string& folder, bool with_date);
    // Stops the writer thread after it wrote its last lines and closed the file.
    void dispose();

    int get_mode() const { return mode_.load(); }
    // The room its two line buffers hold.
    std::size_t held_bytes() const;
    std::string get_path() const;

private:
    void writer_loop();
    void write_pending();
    void close_file_locked();
    void rotate_if_needed_locked();
    static std::unique_ptr<fileaccess> open_log_file(const std::string& path);

    std::atomic<int> mode_{NO_LOG};

    std::mutex thread_mutex_;
    std::unique_ptr<boost::thread> thread_;
    bool stop_ = false;

    // Whole lines, each with its newline. The writer swaps it with its own
    // emptied buffer, so appending rarely allocates.
    mutable std::mutex queue_mutex_;
    std::string pending_;
    // An idle writer sleeps on it until a line comes or the stop is asked.
    std::condition_variable queued_;
    bool wake_for_stop_ = false;
    std::string batch_; // the writer thread's
    std::atomic<std::size_t> batch_room_{0};

    mutable std::mutex file_mutex_;
    std::unique_ptr<fileaccess> file_;
    std::string path_;

    std::mutex console_mutex_;
};
