#pragma once

// The platform's records as JSON: a node, an account, an event. The state
// file of earlier versions holds them in one document; the state database
// holds one per row.
#include "tools/localplatform/fake_platform.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <optional>
#include <string>

namespace ruvedtest {
namespace state_records {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;
using Json = rapidjson::Value;

// Readers that fail on a member of the wrong type instead of guessing.
struct Reader
{
    bool ok = true;

    const Json* at(const Json& object, const char* name);
    std::string str(const Json& object, const char* name);
    std::uint64_t u64(const Json& object, const char* name);
    bool flag(const Json& object, const char* name);
    const Json& array(const Json& object, const char* name);
    const Json& object(const Json& parent, const char* name);
    NodeRights rights(const Json& value);
};

void text(JsonWriter& out, const char* key, const std::string& value);
void write_node(JsonWriter& out, const PlatformNode& node);
void write_account(JsonWriter& out, const FakeAccount& account);
void write_event(JsonWriter& out, const PlatformEvent& event);
PlatformNode read_node(Reader& in, const Json& value);
FakeAccount read_account(Reader& in, const Json& value);
PlatformEvent read_event(Reader& in, const Json& value);

// One record as a JSON text, and back (nullopt when unreadable).
std::string node_text(const PlatformNode& node);
std::string account_text(const FakeAccount& account);
std::optional<PlatformNode> node_of(const std::string& text);
std::optional<FakeAccount> account_of(const std::string& text);

} // namespace state_records
} // namespace ruvedtest
