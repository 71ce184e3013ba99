/*
 * Writes the routines' lines to the program log and ends a routine with a replaceable wait.
 */
#include "app/maintenance/routinelog.h"

#include <chrono>
#include <thread>

namespace routinelog {

void line(LoggingLevel level, const std::string& text)
{
    logger::get_instance()->log(text, level, guilogging::NO_GUI);
}

std::string text(const std::string& key)
{
    return internationalizationmanager::get_instance()->get_translation_for(key);
}

void footer()
{
    key(LoggingLevel::INFO, "TV2_PROCEDURE_FOOTER");
    pause()(pause_ms);
}

// Returns a reference to the one shared function, so assigning to the result changes the wait of
// later footers.
std::function<void(int milliseconds)>& pause()
{
    static std::function<void(int)> wait = [](int milliseconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    };
    return wait;
}

} // namespace routinelog
