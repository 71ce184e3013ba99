/*
 * Builds a JSON body in one RapidJSON document whose root type is fixed at construction. The typed
 * adders wrap their value and pass it to add, which places it according to that root.
 */
#include "api/jsonwriter.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

jsonwriter::jsonwriter(bool object_root)
{
    if (object_root)
        document.SetObject();
    else
        document.SetArray();
}

void jsonwriter::add(const std::string& key, rapidjson::Value& value)
{
    auto& allocator = document.GetAllocator();
    // AddMember does not look for an existing name, so a repeated key appears twice. An array root
    // ignores the key.
    if (document.IsObject()) {
        rapidjson::Value name(key.c_str(), static_cast<rapidjson::SizeType>(key.size()), allocator);
        document.AddMember(name, value, allocator);
    } else {
        document.PushBack(value, allocator);
    }
}

void jsonwriter::add_string(const std::string& key, const std::string& value)
{
    rapidjson::Value text(value.c_str(), static_cast<rapidjson::SizeType>(value.size()),
                          document.GetAllocator());
    add(key, text);
}

void jsonwriter::add_uint(const std::string& key, const unsigned long long& value)
{
    // The cast picks one constructor where unsigned long long and uint64_t are different types.
    rapidjson::Value number(static_cast<uint64_t>(value));
    add(key, number);
}

std::string jsonwriter::get_json() const
{
    rapidjson::StringBuffer buffer(nullptr, 256);
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer, nullptr, 32);
    document.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}
