/*
 * Strips unwanted characters from text bound for header lines, and splits and compares header
 * lines. The character tests are hand-written for ASCII, so the locale plays no part. Both
 * splitters share the view-based parser.
 */
#include "http/header_text.h"

#include <algorithm>

namespace header_text {

bool has_line_break(std::string_view text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

std::string without_line_breaks(const std::string& text)
{
    std::string clean(text);
    clean.erase(std::remove_if(clean.begin(), clean.end(), [](char c) { return c == '\r' || c == '\n'; }),
                clean.end());
    return clean;
}

std::string without_controls(const std::string& text)
{
    std::string clean(text);
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would be
    // negative, hence below 0x20, and be removed.
    clean.erase(std::remove_if(clean.begin(), clean.end(),
                               [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }),
                clean.end());
    return clean;
}

namespace {

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

// Writes the outputs only on success. For "Content-Length : 42 " the name ends at index 14, the
// blank before the colon is skipped and the value is "42".
bool split_header_line(std::string_view line, std::string_view& name, std::string_view& value)
{
    std::size_t i = 0;
    while (i < line.size() && blank(line[i]))
        ++i;
    const std::size_t name_start = i;
    while (i < line.size() && name_char(line[i]))
        ++i;
    if (i == name_start)
        return false;
    const std::size_t name_end = i;
    while (i < line.size() && blank(line[i]))
        ++i;
    if (i == line.size() || line[i] != ':')
        return false;
    ++i;
    while (i < line.size() && blank(line[i]))
        ++i;
    std::size_t end = line.size();
    // Stops at i, so a line such as "X:" gives an empty value and end - i cannot wrap.
    while (end > i && blank(line[end - 1]))
        --end;
    name = line.substr(name_start, name_end - name_start);
    value = line.substr(i, end - i);
    return true;
}

bool split_header_line(const std::string& line, std::string& name, std::string& value)
{
    std::string_view found_name, found_value;
    if (!split_header_line(std::string_view(line), found_name, found_value))
        return false;
    name.assign(found_name);
    value.assign(found_value);
    return true;
}

bool same_name(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

} // namespace header_text
