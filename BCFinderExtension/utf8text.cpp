/*
 * Byte-wise helpers that split, trim and print text; the separators beyond ASCII are matched as
 * whole UTF-8 sequences.
 */
#include "BCFinderExtension/utf8text.h"

namespace utf8text {

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes taken by the line break at i, or 0 for an ordinary byte.
        std::size_t length = 0;
        if (text[i] == '\n' || text[i] == '\r')
            length = 1;
        else if (text.compare(i, 2, "\xC2\x85") == 0)
            length = 2;
        else if (text.compare(i, 3, "\xE2\x80\xA8") == 0 || text.compare(i, 3, "\xE2\x80\xA9") == 0)
            length = 3;
        if (length == 0) {
            current += text[i];
            continue;
        }
        out.push_back(current);
        current.clear();
        // The loop's own step adds the last byte: a three-byte separator moves i by 2 here and 1
        // there.
        i += length - 1;
    }
    // Added even when empty, so "a\n" gives "a" and "", and empty text gives one empty line.
    out.push_back(current);
    return out;
}

std::vector<std::string> fields(const std::string& text, char separator)
{
    std::vector<std::string> out;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type end = text.find(separator, start);
        out.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            return out;
        start = end + 1;
    }
}

std::string trimmed(const std::string& text)
{
    const char* blank = " \t\n\r\v\f";
    const std::string::size_type first = text.find_first_not_of(blank);
    if (first == std::string::npos)
        return std::string();
    // For "  ab " first is 2 and the last match is 3, giving a length of 2.
    return text.substr(first, text.find_last_not_of(blank) - first + 1);
}

std::string quoted_list(const std::vector<std::string>& items)
{
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i == 0 ? "\"" : ", \"") + items[i] + "\"";
    return out + "]";
}

} // namespace utf8text
