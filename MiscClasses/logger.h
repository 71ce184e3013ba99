#pragma once

// Front end of the program log. A call appends one line (date, level,
// message) to the asynchronous writer's pending text; the "[date] [LEVEL] : "
// heads are formatted once a second per thread. Calls that name a GUI kind
// also post a record to the message bus group "gui_msgs".

#include "MiscClasses/asynclogwriter.h"
#include "MiscClasses/loggingtypes.h"

#include <QString>
#include <atomic>
#include <string>

class logger
{
public:
    // Created on the first call; safe when several threads make that call.
    static logger* get_instance();
    // Stops the writer thread and frees the instance.
    static void dispose();
    // Stops the writer thread once every line queued so far is written; the
    // instance stays for threads still holding it, and later lines are
    // dropped. For reading the whole file while other threads may still log.
    static void stop_writing();

    void log(const std::string& text, LoggingLevel level, guilogging::guilogging gui);

    static void log(const std::string& text);
    static void log(const QString& text);
    static void log(const char* text);
    static void dbg_log(const QString& text);
    static void warning_log(const std::string& text);
    static void warning_log(const QString& text);
    static void warning_log(const char* text);
    static void error_log(const std::string& text);
    static void error_log(const QString& text);
    static void error_log(const char* text);
    static void fatal_log(const char* text);

    void set_loggingLevel(LoggingLevel level) { level_.store(static_cast<int>(level)); }
    LoggingLevel get_loggingLevel() const { return static_cast<LoggingLevel>(level_.load()); }

    bool set_logging_to_file(const std::string& path);
    void set_logging_to_console();
    // Kept for reading the console switch; nothing reads it today.
    bool is_console_logging() const { return console_.load(); }
    // Kept for forwarding log lines to the windows; nothing switches it today.
    void enable_gui(bool flag) { gui_.store(flag); }
    std::string export_log(const std::string& folder, bool with_date);
    // Queues a banner of five raw lines, with no date, level or filter.
    void header(const std::string& text);

    // The pieces of a line, exposed for the tests.
    static std::string level_name(LoggingLevel level);
    static std::string level_padding(LoggingLevel level);
    static std::string format_line(const std::string& date, const std::string& text, LoggingLevel level,
                                   guilogging::guilogging gui);
    static std::string current_date();

    static std::atomic<logger*> me;

private:
    logger();
    ~logger() = default;

    std::atomic<int> level_{static_cast<int>(LoggingLevel::DEBUG)};
    std::atomic<bool> console_{true};
    std::atomic<bool> gui_{true};
    asynclogwriter writer_;
};
