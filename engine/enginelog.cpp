/*
 * Sends each engine line to the program log first, then to an observer if one is set. The public
 * functions only choose the level and whether the interface is involved; write does the work for
 * all of them. The observer is shared by all threads and is read or replaced under one mutex.
 */
#include "engine/enginelog.h"

#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"

#include <memory>
#include <mutex>

namespace enginelog {
namespace {

std::mutex& observer_mutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<observer>& current_observer()
{
    static std::shared_ptr<observer> watch;
    return watch;
}

void write(const std::string& text, LoggingLevel level, guilogging::guilogging gui)
{
    logger::get_instance()->log(text, level, gui);
    // The pointer is copied under the lock and called after it is released, so an observer may
    // call set_observer without deadlock, and one replaced meanwhile stays alive until its call
    // returns.
    std::shared_ptr<observer> watch;
    {
        std::lock_guard<std::mutex> lock(observer_mutex());
        watch = current_observer();
    }
    if (watch)
        (*watch)(text, level, gui);
}

} // namespace

void info(const std::string& text, guilogging::guilogging gui)
{
    write(text, LoggingLevel::INFO, gui);
}

void error(const std::string& text)
{
    write(text, LoggingLevel::ERROR, guilogging::NO_GUI);
}

void error(const std::string& text, guilogging::guilogging gui)
{
    write(text, LoggingLevel::ERROR, gui);
}

void warn(const std::string& text)
{
    write(text, LoggingLevel::WARN, guilogging::NO_GUI);
}

std::string tr(const std::string& key)
{
    return internationalizationmanager::get_instance()->get_translation_for(key);
}

void set_observer(observer watch)
{
    std::lock_guard<std::mutex> lock(observer_mutex());
    // An empty function is stored as a null pointer, so write needs only the pointer test before
    // calling.
    current_observer() = watch ? std::make_shared<observer>(std::move(watch)) : nullptr;
}

} // namespace enginelog
