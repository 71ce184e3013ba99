/*
 * Checks that JSON holds the expected members with the expected types before other code reads it,
 * and flattens a JSON object into a string map. The checks use rapidjson: the text forms parse,
 * then pass the root to the node forms, which look up each name and test its value with
 * value_matches. The map is built with Qt's parser and shares nothing with the checks.
 */
#include "MiscClasses/jsonmethods.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <limits>

// Integer tests go by range, so one number can match several types: 5 passes as Int, Uint and
// Uint64, -1 only as Int, and 3000000000 as Uint and Uint64 but not Int.
bool jsonmethods::value_matches(const rapidjson::Value& value, int type)
{
    // Numbers written with a fraction or exponent are doubles in rapidjson
    // and so match none of the integer types.
    switch (type) {
    case jsontype::String:
        return value.IsString();
    case jsontype::StringOrNull:
        return value.IsString() || value.IsNull();
    case jsontype::Bool:
        return value.IsBool();
    case jsontype::Int:
        return value.IsInt();
    case jsontype::IntOrNull:
        return value.IsInt() || value.IsNull();
    case jsontype::Uint:
        return value.IsUint();
    case jsontype::UintOrNull:
        return value.IsUint() || value.IsNull();
    case jsontype::Uint64:
        return value.IsUint64();
    case jsontype::Uint64OrNull:
        return value.IsUint64() || value.IsNull();
    case jsontype::Array:
        return value.IsArray();
    case jsontype::Object:
        return value.IsObject();
    default:
        return true;
    }
}

bool jsonmethods::verify_node_data(const rapidjson::Value& node, const char* const* names, const int* types,
                                   int count)
{
    // Nothing to check passes at once, even when node is no object.
    if (count <= 0)
        return true;
    // Member lookups on anything but an object are undefined in rapidjson.
    if (!node.IsObject() || names == nullptr || types == nullptr)
        return false;
    for (int i = 0; i < count; ++i) {
        if (names[i] == nullptr)
            return false;
        const auto member = node.FindMember(names[i]);
        // The end test must come first, as the end iterator has no value to read. An unknown type
        // still requires the member to exist.
        if (member == node.MemberEnd() || !value_matches(member->value, types[i]))
            return false;
    }
    return true;
}

bool jsonmethods::verify_node_data(const rapidjson::Value& node, const char* const* names,
                                   const jsontype::jsontype* types, int count)
{
    if (count <= 0)
        return true;
    if (types == nullptr)
        return false;
    for (int i = 0; i < count; ++i) {
        // An enum array cannot be read through a const int pointer, so each type is copied to an
        // int and checked as a list of one.
        const int type = static_cast<int>(types[i]);
        if (!verify_node_data(node, names + i, &type, 1))
            return false;
    }
    return true;
}

bool jsonmethods::parse(rapidjson::Document& document, const std::string& text)
{
    document.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
    return !document.HasParseError();
}

namespace {

// Parses text (a parse error is a plain false) and checks its root.
template <typename Type>
bool verify_text(const std::string& text, const char* const* names, const Type* types, int count)
{
    // This document dies with the call, so a caller that wants the values has to parse the text
    // again.
    rapidjson::Document document;
    if (!jsonmethods::parse(document, text))
        return false;
    return jsonmethods::verify_node_data(document, names, types, count);
}

} // namespace

bool jsonmethods::verify_json_data(const std::string& text, const char* const* names, const int* types,
                                   int count)
{
    return verify_text(text, names, types, count);
}

bool jsonmethods::verify_json_data(const std::string& text, const char* const* names,
                                   const jsontype::jsontype* types, int count)
{
    return verify_text(text, names, types, count);
}

std::map<std::string, std::string> jsonmethods::get_name_value_pairs(const std::string& text)
{
    std::map<std::string, std::string> pairs;
    QByteArray bytes(text.data(), static_cast<int>(text.size()));
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Bad JSON, a root that is not an object and an empty object all give an empty map.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return pairs;
    const QJsonObject root = document.object();
    for (auto it = root.constBegin(); it != root.constEnd(); ++it) {
        const QJsonValue value = it.value();
        pairs[it.key().toUtf8().toStdString()] =
            value.isString() ? value.toString().toUtf8().toStdString() : std::string();
    }
    return pairs;
}
