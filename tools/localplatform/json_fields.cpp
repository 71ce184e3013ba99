/*
 * Reads unsigned 64-bit numbers strictly from JSON members or text, giving nullopt instead of a
 * guess for signs, spaces, fractions or values too large.
 */
#include "tools/localplatform/json_fields.h"

#include <string>

namespace ruvedtest {

std::optional<std::uint64_t> number_member(const rapidjson::Value& object, const char* name)
{
    if (!object.IsObject())
        return std::nullopt;
    const auto found = object.FindMember(name);
    if (found == object.MemberEnd())
        return std::nullopt;
    const rapidjson::Value& value = found->value;
    if (value.IsUint64())
        return value.GetUint64();
    if (!value.IsString())
        return std::nullopt;
    return decimal_id(std::string(value.GetString(), value.GetStringLength()));
}

std::optional<std::uint64_t> decimal_id(const std::string& text)
{
    // stoull alone would accept "-1" or " 7"; 20 digits is the length of 18446744073709551615, the
    // largest value, and anything larger throws.
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    try {
        return std::stoull(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace ruvedtest
