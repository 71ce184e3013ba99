#pragma once

#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"

#include <string>

namespace lan {

// The exchange's own lines are DEBUG and never reach the user interface.
template <class... Args> void debug_line(const std::string& key, const Args&... args)
{
    logger::get_instance()->log(
        internationalizationmanager::get_instance()->get_translation_for(key, args...), LoggingLevel::DEBUG,
        guilogging::NO_GUI);
}

} // namespace lan
