#pragma once
// Small helpers several api sources use: one definition, so those sources
// can share a unity unit.

#include "MiscClasses/logger.h"
#include "model/FolderInfoCustom.h"

#include <QString>
#include <rapidjson/document.h>
#include <string>

namespace api_helpers {

// The header carrying the platform's version.
inline constexpr const char* version_header = "X-Brindlecove-Version";

inline void log_at(LoggingLevel level, const std::string& text)
{
    logger::get_instance()->log(text, level, guilogging::NO_GUI);
}

inline void log_info(const std::string& text)
{
    log_at(LoggingLevel::INFO, text);
}

inline void log_warn(const QString& text)
{
    log_at(LoggingLevel::WARN, text.toStdString());
}

// A virtual folder is the account root for the platform.
inline long long sent_folder_id(long long id)
{
    return FolderInfoCustom::isVirtualFolder(id) ? 0 : id;
}

inline std::string text_of(const rapidjson::Value& value)
{
    return std::string(value.GetString(), value.GetStringLength());
}

// The member of an object, or null when the node is not an object or lacks it.
inline const rapidjson::Value* member_of(const rapidjson::Value& node, const char* name)
{
    if (!node.IsObject())
        return nullptr;
    const auto found = node.FindMember(name);
    return found == node.MemberEnd() ? nullptr : &found->value;
}

} // namespace api_helpers
