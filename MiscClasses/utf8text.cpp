/*
 * Checks and repairs UTF-8 one sequence at a time. sequence_length judges the bytes at a position
 * by the lead byte and the range it allows for the second byte. is_valid stops at the first
 * failure, while repaired copies good sequences and re-encodes every other byte as two.
 */
#include "MiscClasses/utf8text.h"

namespace {

// The length of the well-formed sequence at `at`, or 0.
std::size_t sequence_length(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // overlong
        else if (lead == 0xED)
            high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90; // overlong
        else if (lead == 0xF4)
            high = 0x8F; // above U+10FFFF
    } else {
        return 0;
    }
    // Has to precede the reads below; a sequence cut off by the end of the text counts as
    // malformed.
    if (at + length > text.size())
        return 0;
    if (byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    return length;
}

} // namespace

bool utf8text::is_valid(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        const std::size_t length = sequence_length(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

std::string utf8text::repaired(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequence_length(text, at);
        if (length != 0) {
            out.append(text.data() + at, length);
            at += length;
            continue;
        }
        // Consumes a single byte, so the next one can still start a good sequence.
        const unsigned char byte = static_cast<unsigned char>(text[at++]);
        // The byte is at least 0x80 here, so two bytes always hold it: 0xE9 gives 0xC3 (0xC0 | 3)
        // and 0xA9 (0x80 | 0x29).
        out += static_cast<char>(0xC0 | (byte >> 6));
        out += static_cast<char>(0x80 | (byte & 0x3F));
    }
    return out;
}
