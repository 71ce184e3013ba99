/*
 * Turns log calls into single lines for the asynchronous writer and, for calls with a GUI kind,
 * into records for the message bus. The static helpers go through get_instance() to the one member
 * log(), which filters by level, repairs the UTF-8, escapes control characters and adds the cached
 * line head of the current second. format_line builds those heads as well as lines whose level has
 * no cached head. header() writes to the writer directly, past the level filter and the heads.
 */
#include "MiscClasses/logger.h"

#include "MiscClasses/containerkeys.h"
#include "MiscClasses/genericcontainer.h"
#include "MiscClasses/logtext.h"
#include "MiscClasses/msgdispatch.h"
#include "MiscClasses/singletoncreation.h"
#include "MiscClasses/utf8text.h"

#include <ctime>
#include <mutex>

std::atomic<logger*> logger::me{nullptr};

logger::logger()
{
    writer_.set_logging_to_console();
    writer_.start_logging();
}

logger* logger::get_instance()
{
    // Owned by me, freed by dispose().
    return singletoncreation::get_or_create(me, [] { return new logger(); });
}

// The writer stops while the instance still exists, and me is cleared before the delete, so a
// later load of me cannot return the freed object. Pointers fetched earlier do dangle: threads
// that may still log must be finished first.
void logger::dispose()
{
    std::lock_guard<std::mutex> lock(singletoncreation::creation_mutex<logger>());
    logger* const instance = me.load();
    if (instance == nullptr)
        return;
    instance->writer_.dispose();
    me.store(nullptr);
    delete instance;
}

void logger::stop_writing()
{
    std::lock_guard<std::mutex> lock(singletoncreation::creation_mutex<logger>());
    if (logger* const instance = me.load())
        instance->writer_.dispose();
}

namespace {

// NONE is 6, giving 7 slots, 0 to 6. This holds only while the levels run from 0 without gaps and
// NONE stays last.
constexpr int cached_levels = static_cast<int>(LoggingLevel::NONE) + 1;

// The current second's date and the line heads of every level, per thread:
// formatting the local time takes a process-wide lock in the C library, so
// each thread formats a given second only once.
struct line_heads
{
    std::time_t second = -1;
    std::string date;
    std::string by_level[cached_levels];
};

// The reference points into the calling thread's own cache, and its next call in another second
// overwrites it; copy what must last longer.
const line_heads& heads_now()
{
    thread_local line_heads heads;
    const std::time_t now = std::time(nullptr);
    // Testing for a difference, not for a later time, also refreshes the heads when the clock is
    // set back.
    if (now != heads.second) {
        std::tm local{};
        localtime_r(&now, &local);
        char buffer[32];
        std::strftime(buffer, sizeof(buffer), "%d/%m/%Y %H:%M:%S", &local);
        heads.date = buffer;
        for (int level = 0; level < cached_levels; ++level)
            heads.by_level[level] =
                logger::format_line(heads.date, "", static_cast<LoggingLevel>(level), guilogging::NO_GUI);
        // Set last: if a string above throws, the old second is still stored and the next call
        // formats everything again.
        heads.second = now;
    }
    return heads;
}

} // namespace

std::string logger::current_date()
{
    return heads_now().date;
}

std::string logger::level_name(LoggingLevel level)
{
    switch (level) {
    case LoggingLevel::ALL:
        return "ALL";
    case LoggingLevel::DEBUG:
        return "DEBUG";
    case LoggingLevel::INFO:
        return "INFO";
    case LoggingLevel::WARN:
        return "WARN";
    case LoggingLevel::ERROR:
        return "ERROR";
    case LoggingLevel::FATAL:
        return "FATAL";
    case LoggingLevel::NONE:
        return "NONE";
    }
    return "";
}

std::string logger::level_padding(LoggingLevel level)
{
    const std::string name = level_name(level);
    if (name.empty())
        return "";
    // Pads to the longest name, 5 letters: "INFO" gets one space, "DEBUG" none. A longer name
    // would wrap the unsigned subtraction, so new names must fit in 5.
    return std::string(5 - name.size(), ' ');
}

std::string logger::format_line(const std::string& date, const std::string& text, LoggingLevel level,
                                guilogging::guilogging gui)
{
    std::string line;
    line.reserve(date.size() + text.size() + 32);
    line += "[";
    line += date;
    line += "] [";
    line += level_name(level);
    line += "] ";
    line += level_padding(level);
    line += ": ";
    if (gui == guilogging::STATUS)
        line += "[GUI] ";
    line += text;
    return line;
}

void logger::log(const std::string& given, LoggingLevel level, guilogging::guilogging gui)
{
    const bool to_log = static_cast<int>(level) >= level_.load(std::memory_order_relaxed);
    // Forwarded whatever the level: ALL lines reach the interface without
    // filling the log.
    const bool to_gui = gui != guilogging::NO_GUI && gui_.load(std::memory_order_relaxed);
    if (!to_log && !to_gui)
        return;
    // Every line of the log reads as UTF-8, whatever the caller handed in.
    std::string kept;
    const bool valid = utf8text::is_valid(given);
    if (!valid)
        kept = utf8text::repaired(given);
    const std::string& text = valid ? given : kept;
    const line_heads& heads = heads_now();
    if (to_log) {
        // Names and messages from the platform must not start a line of their own.
        std::string escaped;
        const bool controls = logtext::has_controls(text);
        if (controls)
            escaped = logtext::escaped(text);
        const std::string& line = controls ? escaped : text;
        const int index = static_cast<int>(level);
        // The cached heads were built with NO_GUI, so the status mark goes in as a separate piece.
        // A level outside 0 to 6 would overrun the array and is formatted in full.
        if (index >= 0 && index < cached_levels)
            writer_.log_pieces({heads.by_level[index], gui == guilogging::STATUS ? "[GUI] " : "", line});
        else
            writer_.log(format_line(heads.date, line, level, gui));
    }

    if (to_gui) {
        auto* record = new genericcontainer<std::string>(); // the bus consumer frees it
        record->set(containerkeys::DATE, heads.date);
        // The interface gets the repaired text unescaped, so line breaks survive here.
        record->set(containerkeys::MESSAGE, text);
        record->set(containerkeys::TYPE, gui);
        msgdispatch::get_instance()->add_to_group(record, containerkeys::GUI_MSGS);
    }
}

void logger::log(const std::string& text)
{
    get_instance()->log(text, LoggingLevel::INFO, guilogging::NO_GUI);
}
void logger::log(const QString& text)
{
    log(text.toStdString());
}
// Literals convert to std::string and QString alike, so without this overload such calls would be
// ambiguous. text must not be null.
void logger::log(const char* text)
{
    log(std::string(text));
}

void logger::dbg_log(const QString& text)
{
    get_instance()->log(text.toStdString(), LoggingLevel::DEBUG, guilogging::NO_GUI);
}

void logger::warning_log(const std::string& text)
{
    get_instance()->log(text, LoggingLevel::WARN, guilogging::NO_GUI);
}
void logger::warning_log(const QString& text)
{
    warning_log(text.toStdString());
}
void logger::warning_log(const char* text)
{
    warning_log(std::string(text));
}

void logger::error_log(const std::string& text)
{
    get_instance()->log(text, LoggingLevel::ERROR, guilogging::NO_GUI);
}
void logger::error_log(const QString& text)
{
    error_log(text.toStdString());
}
void logger::error_log(const char* text)
{
    error_log(std::string(text));
}

void logger::fatal_log(const char* text)
{
    get_instance()->log(std::string(text), LoggingLevel::FATAL, guilogging::NO_GUI);
}

bool logger::set_logging_to_file(const std::string& path)
{
    console_.store(false);
    return writer_.set_logging_to_file(path);
}

void logger::set_logging_to_console()
{
    console_.store(true);
    writer_.set_logging_to_console();
}

std::string logger::export_log(const std::string& folder, bool with_date)
{
    if (console_.load()) {
        log("[LOG] erreur export : consoleLogging=true");
        return "";
    }
    return writer_.export_log(folder, with_date);
}

void logger::header(const std::string& text)
{
    const std::string rule(100, '#');
    writer_.log("");
    writer_.log(rule);
    // Repaired but not escaped: a line break in text adds a line to the banner.
    writer_.log(utf8text::repaired(text));
    writer_.log(rule);
    writer_.log("");
}
