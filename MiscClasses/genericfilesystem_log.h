/*
 * Shortens two steps of logging: turning a key and its arguments into a translated line, and
 * writing a line as ERROR or INFO without the GUI.
 */
#pragma once

// Log helpers shared by the genericfilesystem sources.

#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"

#include <string>

namespace gfs_log {

template <typename... Args> std::string text(const std::string& key, const Args&... args)
{
    return internationalizationmanager::get_instance()->get_translation_for(key, args...);
}

inline void error(const std::string& line)
{
    logger::get_instance()->log(line, LoggingLevel::ERROR, guilogging::NO_GUI);
}

inline void info(const std::string& line)
{
    logger::get_instance()->log(line, LoggingLevel::INFO, guilogging::NO_GUI);
}

// The key is translated first, so error() receives a finished line.
inline void path_access_error(const std::string& path, const std::string& reason)
{
    error(text("TV2_PATH_ACCESS_ERROR", path, reason));
}

} // namespace gfs_log
