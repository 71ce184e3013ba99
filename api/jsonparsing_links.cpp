// First-generation download-link and upload-link readers.
#include "api/jsonparsing.h"
#include "api/runtimecontext.h"
#include "api/versiontext.h"

#include <cctype>
#include <cstdlib>
#include <memory>

namespace {

// Platforms from 7.1 on send "password_protected" as a bool.
bool recent_platform()
{
    // Decides by numbers, not text: "7.1.3" gives 7 and 1 and passes, "7" keeps minor at 0 and
    // fails, "10.0" passes on the major alone.
    const std::vector<std::string> parts = versiontext::split(runtimecontext::platform_version(), '.');
    // A version that does not start with a digit counts as an older platform, so the reader then
    // expects a string or null. The cast matters because std::isdigit is undefined for negative
    // char values.
    if (parts.empty() || parts[0].empty() || !std::isdigit(static_cast<unsigned char>(parts[0][0])))
        return false;
    const long major = std::strtol(parts[0].c_str(), nullptr, 10);
    long minor = 0;
    if (parts.size() > 1 && !parts[1].empty() && std::isdigit(static_cast<unsigned char>(parts[1][0])))
        minor = std::strtol(parts[1].c_str(), nullptr, 10);
    return major > 7 || (major == 7 && minor >= 1);
}

// JSON null ends up as an empty string here, which is how the nullable fields below lose their
// null. Passing the length keeps text that contains a NUL byte whole.
std::string text_or_empty(const rapidjson::Value& value)
{
    return value.IsString() ? std::string(value.GetString(), value.GetStringLength()) : std::string();
}

// The object test has to come before any lookup by name, since RapidJSON only allows member access
// on an object.
bool parse_object(const std::string& body, rapidjson::Document& document)
{
    return jsonparsing::parse(body, document) && document.IsObject();
}

} // namespace

// Returns a new object the caller must delete, or nullptr when the body is not a JSON object or a
// member fails the type check. There is no partly filled result.
dlinkinfos* jsonparsing::get_dlink_infos(const std::string& body)
{
    rapidjson::Document document;
    if (!parse_object(body, document))
        return nullptr;
    const bool recent = recent_platform();
    const char* const names[] = {"id",
                                 "key",
                                 "file_id",
                                 "file",
                                 "file_size",
                                 "is_valid",
                                 "expiration_date",
                                 "password_protected",
                                 "max_downloads",
                                 "notify"};
    // Paired with names by position, and the count 10 is passed by hand below, so a new field
    // means changing both arrays and the count together.
    const int types[] = {jsontype::Uint,         jsontype::String,
                         jsontype::Uint,         jsontype::String,
                         jsontype::Uint64,       jsontype::Bool,
                         jsontype::StringOrNull, recent ? jsontype::Bool : jsontype::StringOrNull,
                         jsontype::UintOrNull,   jsontype::Bool};
    // Everything after this relies on it: operator[] and the Get calls of RapidJSON assert that
    // the member exists and has the right type, and do not report an error.
    if (!first_misfit(document, names, types, 10).empty())
        return nullptr;
    std::unique_ptr<dlinkinfos> link(new dlinkinfos());
    link->id = document["id"].GetUint();
    link->key = text_or_empty(document["key"]);
    link->file_id = document["file_id"].GetUint();
    link->file = text_or_empty(document["file"]);
    link->file_size = document["file_size"].GetUint64();
    link->is_valid = document["is_valid"].GetBool();
    link->expiration_date = text_or_empty(document["expiration_date"]);
    // Read in the type the check admitted: a set bool is "1", an unset one
    // or a null stays empty, which is what the legacy window tests.
    const rapidjson::Value& password = document["password_protected"];
    if (password.IsBool())
        link->password_protected = password.GetBool() ? "1" : "";
    else
        link->password_protected = text_or_empty(password);
    // A null limit becomes 0, so callers cannot tell null from a limit sent as 0.
    link->max_downloads = document["max_downloads"].IsUint() ? document["max_downloads"].GetUint() : 0;
    link->notify = document["notify"].GetBool();
    return link.release();
}

// Same scheme as get_dlink_infos, with no dependence on the platform version: check all five
// members first, then copy them. The caller owns the result, and nullptr means the body was
// refused.
ulink_infos* jsonparsing::get_ulink_infos(const std::string& body)
{
    rapidjson::Document document;
    if (!parse_object(body, document))
        return nullptr;
    const char* const names[] = {"id", "key", "folder_id", "is_valid", "expiration_date"};
    const int types[] = {jsontype::Uint, jsontype::String, jsontype::Uint, jsontype::Bool,
                         jsontype::StringOrNull};
    if (!first_misfit(document, names, types, 5).empty())
        return nullptr;
    std::unique_ptr<ulink_infos> link(new ulink_infos());
    link->id = document["id"].GetUint();
    link->key = text_or_empty(document["key"]);
    link->folder_id = document["folder_id"].GetUint();
    link->is_valid = document["is_valid"].GetBool();
    // The one member that may be null here; null and "" both give an empty date.
    link->expiration_date = text_or_empty(document["expiration_date"]);
    return link.release();
}
