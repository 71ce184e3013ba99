/*
 * Finds the handler for a request and supplies the text helpers that handlers need. Routes are
 * tried in the order added: match walks them, and matches compares pattern and path piece by
 * piece, filling the parameters that RouteCall::param and id read later. Captured text is
 * percent-decoded only after the path is cut at slashes, so an encoded slash stays inside its
 * parameter. The reply helpers build the JSON answers.
 */
#include "tools/localplatform/route_table.h"

#include "tools/localplatform/json_fields.h"

#include <utility>

namespace ruvedtest {

namespace {

// Drops a leading slash and keeps empty pieces: "/a/b" gives "a" and "b", while "/a/" gives "a"
// and "", so a trailing slash changes what matches. There is at least one piece, even for an empty
// path.
std::vector<std::string> segments(const std::string& path)
{
    std::vector<std::string> out;
    std::string::size_type start = 1;
    if (path.empty() || path[0] != '/')
        start = 0;
    for (;;) {
        const auto slash = path.find('/', start);
        out.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            return out;
        start = slash + 1;
    }
}

// Captures collect in found and reach params only on success, so a failed try leaves no stray
// values for the next route. Literal pieces are compared with the path as sent, undecoded.
bool matches(const std::string& pattern, const std::string& path, std::map<std::string, std::string>& params)
{
    const std::vector<std::string> want = segments(pattern);
    const std::vector<std::string> have = segments(path);
    std::map<std::string, std::string> found;
    for (std::size_t i = 0; i < want.size(); ++i) {
        const std::string& piece = want[i];
        const bool capture = piece.size() > 2 && piece.front() == '{' && piece.back() == '}';
        // In "{*name}", 7 characters long, the name is the 4 characters after "{*". The rest of
        // the path may be empty, and pattern pieces after this one are not looked at.
        if (capture && piece[1] == '*') {
            std::string rest;
            for (std::size_t j = i; j < have.size(); ++j)
                rest += (j == i ? "" : "/") + have[j];
            found[piece.substr(2, piece.size() - 3)] = url_decode(rest, false);
            params = found;
            return true;
        }
        if (i >= have.size())
            return false;
        if (capture)
            found[piece.substr(1, piece.size() - 2)] = url_decode(have[i], false);
        else if (piece != have[i])
            return false;
    }
    if (want.size() != have.size())
        return false;
    params = found;
    return true;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// A percent sign without two hex digits after it is copied as it stands. "%2F" gives 2 * 16 + 15 =
// 47, a slash.
std::string url_decode(const std::string& text, bool plus_is_space)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+' && plus_is_space) {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
                   hex_digit(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Splits before decoding, so an encoded "&" or "=" stays part of its name or value. "a=b=c&&d"
// gives a with "b=c" and d with an empty value.
std::vector<std::pair<std::string, std::string>> parse_form(const std::string& text)
{
    std::vector<std::pair<std::string, std::string>> fields;
    std::string::size_type start = 0;
    while (start < text.size()) {
        auto end = text.find('&', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string pair = text.substr(start, end - start);
        if (!pair.empty()) {
            const auto equal = pair.find('=');
            if (equal == std::string::npos)
                fields.emplace_back(url_decode(pair, true), "");
            else
                fields.emplace_back(url_decode(pair.substr(0, equal), true),
                                    url_decode(pair.substr(equal + 1), true));
        }
        start = end + 1;
    }
    return fields;
}

std::string RouteCall::param(const std::string& name) const
{
    const auto at = params.find(name);
    return at == params.end() ? std::string() : at->second;
}

std::optional<std::uint64_t> RouteCall::id(const std::string& name) const
{
    return decimal_id(param(name));
}

std::optional<std::string> RouteCall::query_value(const std::string& name) const
{
    for (const auto& pair : query)
        if (pair.first == name)
            return pair.second;
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> RouteCall::form() const
{
    return parse_form(request.body);
}

void RouteTable::add(const std::string& method, const std::string& pattern, RouteHandler handler,
                     RouteAccess access)
{
    routes_.push_back(Route{method, pattern, access, std::move(handler)});
}

std::vector<std::string> RouteTable::describe() const
{
    std::vector<std::string> lines;
    for (const Route& route : routes_)
        lines.push_back(route.method + " " + route.pattern);
    return lines;
}

// A HEAD route of its own wins over the GET fallback. The pointer aims into routes_, so a later
// add may leave it dangling.
const Route* RouteTable::match(const std::string& method, const std::string& path,
                               std::map<std::string, std::string>& params) const
{
    for (const Route& route : routes_)
        if (route.method == method && matches(route.pattern, path, params))
            return &route;
    if (method == "HEAD")
        return match("GET", path, params);
    return nullptr;
}

// The method is not looked at, so true points to another method only once match has returned null.
bool RouteTable::has_path(const std::string& path) const
{
    std::map<std::string, std::string> ignored;
    for (const Route& route : routes_)
        if (matches(route.pattern, path, ignored))
            return true;
    return false;
}

ScriptedReply json_reply(int status, std::string json)
{
    ScriptedReply reply;
    reply.status = status;
    reply.body = std::move(json);
    reply.headers.emplace_back("Content-Type", "application/json");
    return reply;
}

// The code goes in unescaped, so it must hold no quotes, backslashes or control characters.
ScriptedReply error_reply(int status, const std::string& code)
{
    return json_reply(status, "{\"error\":\"" + code + "\"}");
}

} // namespace ruvedtest
