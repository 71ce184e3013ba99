#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <optional>
#include <string>

namespace ruvedtest {

// A 64-bit id written in decimal digits only; nullopt for anything else.
std::optional<std::uint64_t> decimal_id(const std::string& text);

// An unsigned number member as the platform's API takes it: a JSON number or
// a string of decimal digits. nullopt when absent or anything else.
std::optional<std::uint64_t> number_member(const rapidjson::Value& object, const char* name);

} // namespace ruvedtest
