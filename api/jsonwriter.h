#pragma once

#include <rapidjson/document.h>
#include <string>

// Builder of JSON request bodies. The document keeps its own copies of every
// key and value, so callers' strings may go away after each call.
class jsonwriter
{
public:
    // true: the root is an object; false: an array.
    explicit jsonwriter(bool object_root = true);
    jsonwriter(const jsonwriter&) = delete;
    jsonwriter& operator=(const jsonwriter&) = delete;

    void add_string(const std::string& key, const std::string& value);
    void add_uint(const std::string& key, const unsigned long long& value);

    // Compact text, members in the order they were added.
    std::string get_json() const;

private:
    void add(const std::string& key, rapidjson::Value& value);

    rapidjson::Document document;
};
