#include "http/header_text.h"

#include <algorithm>

namespace header_text {

bool has_line_break(const std::string& text)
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
    clean.erase(std::remove_if(clean.begin(), clean.end(),
                               [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }),
                clean.end());
    return clean;
}

} // namespace header_text
