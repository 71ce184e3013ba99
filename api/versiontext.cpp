/*
 * Cuts version text into pieces and turns three of them into numbers.
 */
#include "api/versiontext.h"

#include "MiscClasses/conversions.h"

#include <exception>

namespace versiontext {

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type at = text.find(separator, start);
        if (at == std::string::npos) {
            // The rest after the last separator is a piece too, even when empty: "6." gives "6"
            // and "", and an empty text gives one empty piece.
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

bool read_three(const std::string& major, const std::string& minor, const std::string& patch, unsigned int& a,
                unsigned int& b, unsigned int& c)
{
    try {
        // The outputs are written one by one, so after a false return the earlier ones may already
        // have changed.
        a = conversions::string_to_uint(major);
        b = conversions::string_to_uint(minor);
        c = conversions::string_to_uint(patch);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

} // namespace versiontext
