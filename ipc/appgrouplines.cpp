/*
 * Turns the text of the two channel files into requests and replies, and back. A request file is
 * cut into lines and taken whole or refused; a reply is found again by its id and may span several
 * lines. Paths are escaped before they are joined and unescaped after they are split. The
 * functions keep no state between calls.
 */
#include "ipc/appgrouplines.h"

namespace appgrouplines {

namespace {

// A "\n" ends a line without starting another: "a\n\nb\n" gives "a", "" and "b". A last line
// without "\n" still counts.
std::vector<std::string> lines_of(const std::string& content)
{
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < content.size()) {
        std::string::size_type end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        lines.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A line that opens an entry: request ids always hold "_", menu lines begin
// with a number.
bool opens_entry(const std::string& line)
{
    const std::string::size_type bar = line.find('|');
    return bar != std::string::npos && line.substr(0, bar).find('_') != std::string::npos;
}

} // namespace

bool read_requests(const std::string& content, std::vector<appgroup_request>& requests, std::string& why)
{
    // The caller's list is emptied here and filled only at the very end, so after a refusal it
    // does not hold the lines read so far.
    requests.clear();
    if (content.size() > max_request_file_size)
        return why = "request file too large", false;
    if (content.find('\0') != std::string::npos)
        return why = "NUL in the request file", false;
    std::vector<appgroup_request> read;
    for (const std::string& line : lines_of(content)) {
        if (line.empty())
            continue;
        if (read.size() == max_request_lines)
            return why = "too many request lines", false;
        // Only the first two bars divide the line, later ones belong to the argument. In
        // "1_2|status|a|b" they stand at 3 and 10: the command is the 6 characters from 4, the
        // argument "a|b".
        const std::string::size_type first = line.find('|');
        const std::string::size_type second =
            first == std::string::npos ? std::string::npos : line.find('|', first + 1);
        if (second == std::string::npos)
            return why = "line without two \"|\"", false;
        appgroup_request request;
        request.id = line.substr(0, first);
        request.command = line.substr(first + 1, second - first - 1);
        request.argument = line.substr(second + 1);
        if (request.id.empty() || request.id.size() > appgroupbatch::max_id_size || request.command.empty() ||
            request.command.size() > appgroupbatch::max_command_size)
            return why = "empty or over-long id or command", false;
        read.push_back(std::move(request));
    }
    requests = std::move(read);
    return true;
}

std::string request_line(const appgroup_request& request)
{
    return request.id + "|" + request.command + "|" + request.argument + "\n";
}

std::string response_entry(const std::string& id, const std::string& reply)
{
    return id + "|" + reply + "\n";
}

bool find_response(const std::string& content, const std::string& id, std::string& reply)
{
    // The bar is part of the prefix so that id "a_1" does not match an entry of "a_12". The first
    // matching entry wins.
    const std::string prefix = id + "|";
    const std::vector<std::string> lines = lines_of(content);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].compare(0, prefix.size(), prefix) != 0)
            continue;
        std::vector<std::string> taken{lines[i].substr(prefix.size())};
        // With the lines "a_1|1|Open", "2|Share" and "b_2|ok", the reply to "a_1" is
        // "1|Open\n2|Share": "2" holds no "_" and continues the entry, "b_2" opens the next.
        for (std::size_t next = i + 1; next < lines.size() && !opens_entry(lines[next]); ++next)
            taken.push_back(lines[next]);
        reply.clear();
        for (const std::string& line : taken) {
            if (line.empty())
                continue;
            if (!reply.empty())
                reply += '\n';
            reply += line;
        }
        return true;
    }
    return false;
}

std::string escape_path(const std::string& path)
{
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        switch (c) {
        // The escape character is escaped too, or a name that really holds "%3B" would come back
        // with ";".
        case '%':
            out += "%25";
            break;
        case ';':
            out += "%3B";
            break;
        case '|':
            out += "%7C";
            break;
        case '\n':
            out += "%0A";
            break;
        case '\r':
            out += "%0D";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string unescape_path(const std::string& escaped)
{
    static const std::pair<const char*, char> codes[] = {
        {"%25", '%'}, {"%3B", ';'}, {"%7C", '|'}, {"%0A", '\n'}, {"%0D", '\r'}};
    std::string out;
    out.reserve(escaped.size());
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        bool decoded = false;
        // A match skips the whole code, so its output is not decoded again: "a%253B" gives "a%3B",
        // not "a;". A "%" that begins none of the codes, such as "%3b", is copied as it is.
        if (escaped[i] == '%')
            for (const auto& code : codes)
                if (escaped.compare(i, 3, code.first) == 0) {
                    out += code.second;
                    i += 2;
                    decoded = true;
                    break;
                }
        if (!decoded)
            out += escaped[i];
    }
    return out;
}

std::string join_paths(const std::vector<std::string>& paths)
{
    std::string out;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i != 0)
            out += ';';
        out += escape_path(paths[i]);
    }
    return out;
}

// Splitting comes before unescaping, so a "%3B" inside a name does not cut it. The result is never
// empty: an empty argument gives one empty path.
std::vector<std::string> split_paths(const std::string& argument)
{
    std::vector<std::string> paths;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type end = argument.find(';', start);
        paths.push_back(unescape_path(argument.substr(start, end == std::string::npos ? end : end - start)));
        if (end == std::string::npos)
            return paths;
        start = end + 1;
    }
}

} // namespace appgrouplines
