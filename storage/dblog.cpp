/*
 * Passes database log lines to the program's logger and then to an optional observer, which one
 * mutex guards. The translated variants look up their text first and reach the same path through
 * write().
 */
#include "storage/dblog.h"

#include "MiscClasses/Log.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"

#include <mutex>

namespace dblog {
namespace {

// A function-local static is built on first use, so logging works even during the initialisation
// of other globals.
std::mutex& observer_mutex()
{
    static std::mutex m;
    return m;
}

observer& current_observer()
{
    static observer obs;
    return obs;
}

// The observer runs with the mutex held, so it must not log through dblog or call set_observer()
// itself: std::mutex is not recursive.
void notify(level lvl, const std::string& text)
{
    std::lock_guard<std::mutex> lock(observer_mutex());
    if (current_observer())
        current_observer()(lvl, text);
}

} // namespace

void write(level lvl, const std::string& text)
{
    logger::get_instance()->log(text, static_cast<LoggingLevel>(lvl), guilogging::NO_GUI);
    notify(lvl, text);
}

std::string tr(const std::string& key)
{
    return internationalizationmanager::get_instance()->get_translation_for(key);
}

std::string tr(const std::string& key, const std::string& a)
{
    return internationalizationmanager::get_instance()->get_translation_for(key, a);
}

std::string tr(const std::string& key, const std::string& a, const std::string& b)
{
    return internationalizationmanager::get_instance()->get_translation_for(key, a, b);
}

// Waits for a running notification; once this returns, the former observer is no longer called.
void set_observer(observer obs)
{
    std::lock_guard<std::mutex> lock(observer_mutex());
    current_observer() = std::move(obs);
}

} // namespace dblog

// The statement text only: values are bound, so no secret reaches the report.
void dblog::sql_error(const std::string& sql, const std::string& sqlite_message)
{
    Log::error(Log::SQL_REPORTS, QString()) << "SQL REQUEST :\n"
                                            << sql << "\nERROR :\n"
                                            << sqlite_message << "\n";
    notify(error, "SQL REQUEST :\n" + sql + "\nERROR :\n" + sqlite_message + "\n");
}
