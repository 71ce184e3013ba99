#pragma once

#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"

#include <string>

// Log helpers of the task start: keyed texts come from the base language.
namespace tasktext {

template <typename... Args> std::string tr(const std::string& key, const Args&... args)
{
    return internationalizationmanager::get_instance()->get_translation_for(key, args...);
}

inline void log_at(const std::string& text, LoggingLevel level,
                   guilogging::guilogging gui = guilogging::NO_GUI)
{
    logger::get_instance()->log(text, level, gui);
}

inline std::string taid(int id)
{
    return std::to_string(id);
}

} // namespace tasktext
