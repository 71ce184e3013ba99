#pragma once

#include <map>
#include <rapidjson/document.h>
#include <string>

namespace jsontype {
// The expected type of a JSON member; any other value accepts any member.
enum jsontype
{
    String = 0,
    StringOrNull = 1,
    Bool = 2,
    Int = 3,
    IntOrNull = 4,
    Uint = 5,
    UintOrNull = 6,
    Uint64 = 7,
    Uint64OrNull = 8,
    Array = 9,
    Object = 10
};
} // namespace jsontype

// Type checks run before the platform's answers are read, and the reading
// of flat string objects (language files, language lists).
class jsonmethods
{
public:
    static bool verify_node_data(const rapidjson::Value& node, const char* const* names,
                                 const jsontype::jsontype* types, int count);
    static bool verify_node_data(const rapidjson::Value& node, const char* const* names, const int* types,
                                 int count);
    static bool verify_json_data(const std::string& text, const char* const* names,
                                 const jsontype::jsontype* types, int count);
    static bool verify_json_data(const std::string& text, const char* const* names, const int* types,
                                 int count);

    // Parses outside text into `document`; false on a parse error. The
    // parser keeps its own stack, so deep nesting cannot exhaust the thread's.
    static bool parse(rapidjson::Document& document, const std::string& text);

    // Every member of a root object as key -> text; non-string values give "".
    static std::map<std::string, std::string> get_name_value_pairs(const std::string& text);

    static bool value_matches(const rapidjson::Value& value, int type);
};
