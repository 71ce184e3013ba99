#pragma once

#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"

#include <string>

// Log lines of the block engine: a translated key and its arguments.
namespace blocklog {

template <typename... Args> void translated(LoggingLevel level, const std::string& key, const Args&... args)
{
    logger::get_instance()->log(
        internationalizationmanager::get_instance()->get_translation_for(key, args...), level,
        guilogging::NO_GUI);
}

inline void text(LoggingLevel level, const std::string& line)
{
    logger::get_instance()->log(line, level, guilogging::NO_GUI);
}

} // namespace blocklog
