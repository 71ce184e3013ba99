/*
 * Rewrites control characters as visible escapes so that a text stays on one log line.
 * has_controls tells a caller whether escaped() is needed at all; both scan with control_at, so
 * they agree on what counts. Other bytes, backslashes included, pass unchanged.
 */
#include "MiscClasses/logtext.h"

#include <cstdio>

namespace logtext {

namespace {

// Length of the control character starting at `at`, 0 when there is none.
std::size_t control_at(std::string_view text, std::size_t at)
{
    // char may be signed, which would make 0xc2 negative and fail the comparisons below.
    const auto byte = static_cast<unsigned char>(text[at]);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7f)
        return 1;
    // The size check comes first so that a sequence cut off at the end is not read past.
    if (byte == 0xc2 && at + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[at + 1]);
        if (next >= 0x80 && next <= 0x9f)
            return 2;
    }
    if (byte == 0xe2 && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x80) {
        const auto last = static_cast<unsigned char>(text[at + 2]);
        if (last == 0xa8 || last == 0xa9)
            return 3;
    }
    return 0;
}

void append_escape(std::string& out, std::string_view control)
{
    char buffer[8];
    if (control.size() == 1) {
        switch (control[0]) {
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        default:
            std::snprintf(buffer, sizeof(buffer), "\\x%02x", static_cast<unsigned char>(control[0]));
            out += buffer;
            return;
        }
    }
    if (control.size() == 2) {
        std::snprintf(buffer, sizeof(buffer), "\\u%04x", static_cast<unsigned char>(control[1]));
        out += buffer;
        return;
    }
    out += static_cast<unsigned char>(control[2]) == 0xa8 ? "\\u2028" : "\\u2029";
}

} // namespace

bool has_controls(std::string_view text)
{
    for (std::size_t at = 0; at < text.size(); ++at)
        if (control_at(text, at) != 0)
            return true;
    return false;
}

std::string escaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = control_at(text, at);
        if (length == 0) {
            out += text[at++];
            continue;
        }
        append_escape(out, text.substr(at, length));
        at += length;
    }
    return out;
}

} // namespace logtext
