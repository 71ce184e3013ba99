#pragma once

#include "api/accountinfos.h"
#include "api/serverconfig.h"
#include "api/updateconfig.h"

#include <rapidjson/document.h>
#include <string>

// Readers of the platform's JSON answers. Each returns a new record that the
// caller owns, or null (or "") for an answer it cannot read; a member of the
// wrong type is refused with a log line, never read blindly.
class jsonparsing
{
public:
    static accountinfos* get_account_infos(const std::string& body);
    static serverconfig* get_server_config(const std::string& body);
    static updateconfig* get_update_config(const std::string& body);
    static std::string get_auth_token(const std::string& body);

    // Parses without recursion, so deeply nested answers cannot exhaust the stack.
    static bool parse(const std::string& body, rapidjson::Document& document);
    // The name of the first listed member that is missing or of another type; "" when all fit.
    static std::string first_misfit(const rapidjson::Value& node, const char* const* names, const int* types,
                                    int count);
};
