#pragma once

// Reading the program log of an event-stream test: the line that holds a
// text, and its level.
#include <sstream>
#include <string>

namespace apitest {

// The first line of the log that contains the text; "" when none does.
inline std::string line_with(const std::string& log, const std::string& text)
{
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line))
        if (line.find(text) != std::string::npos)
            return line;
    return "";
}

inline bool has_level(const std::string& line, const char* level)
{
    return line.find(std::string("[") + level + "]") != std::string::npos;
}

inline std::size_t count_of(const std::string& text, const std::string& piece)
{
    std::size_t count = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
        ++count;
    return count;
}

} // namespace apitest
