#pragma once

// The fake platform's routes: one table, matched in the order routes were added.
//
// Adding a route (later topics do it the same way):
//  1. Write a handler `ScriptedReply handler(RouteCall& call)` in the
//     routes_<topic>.cpp file of its topic. It reads the request through
//     `call` (path parameters, query, form or JSON body helpers, the signed-in
//     account) and changes or reads the shared state through `call.platform`
//     (tree, events, accounts). Answer with the json_reply/error_reply helpers.
//  2. Register it in that file's `add_<topic>_routes(RouteTable&)`:
//       table.add("GET", "/api/file/{id}/download", handler);             // token required
//       table.add("POST", "/oauth2/token", handler, RouteAccess::Public);  // no token
//     "{name}" matches one path segment (`call.param("name")`, `call.id("name")`);
//     a last "{*name}" matches the rest of the path, slashes included.
//  3. Call `add_<topic>_routes` from FakePlatform's constructor.
// A HEAD request falls back to the GET route of the same path. The version
// header, token check, faults and request log apply to every route alike.

#include "tools/localplatform/https_test_server.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ruvedtest {

class FakePlatform;

enum class RouteAccess
{
    Bearer, // a valid "Authorization: Bearer" token is required
    Public
};

// One request being answered, with what the table made of it.
struct RouteCall
{
    const RecordedRequest& request;
    FakePlatform& platform;
    std::string path;                                       // target without the query
    std::map<std::string, std::string> params;              // from "{name}" segments (decoded)
    std::vector<std::pair<std::string, std::string>> query; // decoded, in order
    std::string account_id;                                 // signed-in account ("" on public routes)
    std::string token;                                      // the bearer token as sent
    std::chrono::nanoseconds waited{0}; // a long poll's wait for events: not time spent composing

    std::string param(const std::string& name) const;
    // A path parameter read as a 64-bit id; nullopt when it is not a number.
    std::optional<std::uint64_t> id(const std::string& name) const;
    std::optional<std::string> query_value(const std::string& name) const;
    // The body as an x-www-form-urlencoded form ("+" read as a space, as any form reader does).
    std::vector<std::pair<std::string, std::string>> form() const;
};

using RouteHandler = std::function<ScriptedReply(RouteCall&)>;

struct Route
{
    std::string method;
    std::string pattern;
    RouteAccess access = RouteAccess::Bearer;
    RouteHandler handler;
};

class RouteTable
{
public:
    void add(const std::string& method, const std::string& pattern, RouteHandler handler,
             RouteAccess access = RouteAccess::Bearer);
    // The route for a method and path (without query), with its parameters; null when none.
    const Route* match(const std::string& method, const std::string& path,
                       std::map<std::string, std::string>& params) const;
    // True when some route has this path under another method.
    bool has_path(const std::string& path) const;

    // "METHOD pattern" of every route, in the order added (the tool's help).
    std::vector<std::string> describe() const;

private:
    std::vector<Route> routes_;
};

// Percent-decoding; with `plus_is_space` a "+" becomes a space (form bodies and queries).
std::string url_decode(const std::string& text, bool plus_is_space);
std::vector<std::pair<std::string, std::string>> parse_form(const std::string& text);

// Answers with a JSON body and the JSON content type.
ScriptedReply json_reply(int status, std::string json);
// {"error":"<code>"} with the given status.
ScriptedReply error_reply(int status, const std::string& code);

} // namespace ruvedtest
