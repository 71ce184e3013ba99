/*
 * Reads HTTP header lines and multipart bodies that a client has already received, and uses the
 * same readers to tell whether a server redirects to HTTPS. The lookups for length, checksum and
 * redirect target go through get_header and convert the value it finds. For a ranged download,
 * get_chunk_separator yields the boundary text that get_parts takes to cut the body into chunks,
 * and get_parts checks a part's range line with get_content_range before copying its bytes.
 * Nothing is kept between calls.
 */
#include "http/httpmethods.h"

#include "MiscClasses/containers.h"
#include "MiscClasses/conversions.h"
#include "MiscClasses/miscmethods.h"
#include "http/header_text.h"
#include "http/http_client.h"

#include <QByteArray>
#include <QUrl>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

// The next line of the body (without CR), moving `position` past its LF.
std::string next_line(const char* data, unsigned long size, unsigned long& position)
{
    // position must not exceed size: the subtraction is unsigned and would wrap to a huge length.
    std::size_t moved = position;
    const std::string line = miscmethods::get_first_line(data + position, size - position, moved);
    position = moved;
    return line;
}

} // namespace

// The first matching line wins. value may be null when just the presence of the header matters,
// and it is left untouched on false.
bool httpmethods::get_header(const std::list<std::string>& lines, const std::string& name, std::string* value)
{
    for (const std::string& line : lines) {
        // A bare name stands for a header without a value.
        if (header_text::same_name(line, name)) {
            if (value)
                value->clear();
            return true;
        }
        std::string found, text;
        if (header_text::split_header_line(line, found, text) && header_text::same_name(found, name)) {
            if (value)
                *value = text;
            return true;
        }
    }
    return false;
}

// The result tells whether the header is present. A value that makes the conversion throw leaves
// length as it was, so callers should set it beforehand.
bool httpmethods::get_content_length(const std::list<std::string>& lines, unsigned long& length)
{
    std::string value;
    if (!get_header(lines, "Content-Length", &value))
        return false;
    try {
        length = conversions::string_to_uintmax(value);
    } catch (const std::exception&) {
    }
    return true;
}

std::string httpmethods::get_content_md5(const std::list<std::string>& lines)
{
    std::string value;
    if (!get_header(lines, "Content-MD5", &value))
        return "";
    // The header carries the digest in base64, while the result is hexadecimal: "AQI=" decodes to
    // the bytes 1 and 2, which are then written as hex digits.
    const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(value));
    return conversions::bytes_string_to_hex_string(bytes.toStdString());
}

std::string httpmethods::get_location(const std::list<std::string>& lines)
{
    std::string value;
    return get_header(lines, "Location", &value) ? value : "";
}

std::string httpmethods::get_chunk_separator(const std::list<std::string>& lines)
{
    static const std::string key = "boundary=";
    for (const std::string& line : lines) {
        std::string name, value;
        if (!header_text::split_header_line(line, name, value) || name != "Content-Type")
            continue;
        // What follows the last "boundary=" is returned unchanged: "multipart/byteranges;
        // boundary=abc" gives "abc".
        const std::string::size_type at = value.rfind(key);
        if (at != std::string::npos)
            return value.substr(at + key.size());
    }
    return "";
}

namespace {

// Reads the decimal number at `position` (one digit at least, no sign, no
// blank) and moves past it; false on no digit or a value beyond 64 bits.
bool read_decimal(std::string_view text, std::size_t& position, std::uint64_t& value)
{
    const std::size_t start = position;
    value = 0;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
        const auto digit = static_cast<std::uint64_t>(text[position] - '0');
        // Tested before multiplying, since unsigned overflow would wrap silently. With value
        // 1844674407370955161 a digit 5 still fits and gives UINT64_MAX, while a digit 6 is
        // refused.
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
        ++position;
    }
    // An unmoved position means that no digit was there, which would otherwise pass for the number
    // 0.
    return position != start;
}

bool skip(std::string_view text, std::size_t& position, char expected)
{
    if (position >= text.size() || text[position] != expected)
        return false;
    ++position;
    return true;
}

} // namespace

bool httpmethods::get_content_range(const std::string& line, unsigned long& first, unsigned long& last,
                                    unsigned long& total)
{
    // "Content-Range: bytes <first>-<last>/<total>", the name and the unit in
    // any case, nothing before or after.
    static constexpr std::string_view prefix = "content-range: bytes ";
    const std::string_view text(line);
    // substr stops at the end of a shorter line, so such a line fails the comparison instead of
    // being read out of bounds.
    if (!header_text::same_name(text.substr(0, prefix.size()), prefix))
        return false;
    std::size_t position = prefix.size();
    std::uint64_t a = 0, b = 0, c = 0;
    if (!read_decimal(text, position, a) || !skip(text, position, '-') || !read_decimal(text, position, b) ||
        !skip(text, position, '/') || !read_decimal(text, position, c) || position != text.size())
        return false;
    // Set only after the whole line has matched, so a refused line leaves the caller's values
    // alone. "Content-Range: bytes 0-499/1234" gives 0, 499 and 1234; a "*" as total is refused
    // because it has no digit.
    first = a;
    last = b;
    total = c;
    return true;
}

// Walks the body once, with position as the cursor that next_line and the copied lengths move
// forward. A part must be the delimiter, Content-Type, Content-Range, an empty line and then the
// bytes, in that order. One bad part rejects the whole body; a closing delimiter with no part
// before it gives an empty list, not null.
std::list<httpchunk*>* httpmethods::get_parts(const char* data, unsigned long size,
                                              const std::string& boundary,
                                              const std::vector<byte_range>* requested)
{
    if (!data)
        return nullptr;
    auto* parts = new std::list<httpchunk*>();
    // The error exits inside the loop go through here, so chunks already collected are released
    // with the list.
    auto fail = [&]() -> std::list<httpchunk*>* {
        containers::free_chunks_list(parts);
        return nullptr;
    };
    const std::string delimiter = "--" + boundary;
    unsigned long position = 0;
    next_line(data, size, position); // the line before the first delimiter
    for (;;) {
        // The data ran out before the closing delimiter, so the body is incomplete.
        if (position >= size)
            return fail();
        const std::string line = next_line(data, size, position);
        if (line == delimiter) {
            std::string name, value;
            if (!header_text::split_header_line(next_line(data, size, position), name, value) ||
                !header_text::same_name(name, "content-type"))
                return fail();
            unsigned long first = 0, last = 0, total = 0;
            // The order of the two ends is checked here because last - first below is unsigned and
            // would wrap.
            if (!get_content_range(next_line(data, size, position), first, last, total) || last < first)
                return fail();
            // A part must lie inside the file and inside a range that was asked for.
            if (last >= total)
                return fail();
            if (requested && std::none_of(requested->begin(), requested->end(), [&](const byte_range& r) {
                    return first >= r.first && last <= r.second;
                }))
                return fail();
            if (!next_line(data, size, position).empty())
                return fail();
            // Both ends are inclusive, hence the 1: bytes 0-499 are 500 bytes. The sum cannot wrap
            // to 0, since last is below total.
            const unsigned long length = last - first + 1;
            // position is compared with size first so that size - position cannot wrap. This check
            // keeps the memcpy inside the received data.
            if (length == 0 || position > size || size - position < length)
                return fail();
            auto* chunk = new httpchunk();
            chunk->data = new unsigned char[length];
            std::memcpy(chunk->data, data + position, length);
            chunk->size = length;
            chunk->offset = first;
            parts->push_back(chunk);
            position += length;
            if (position < size) {
                // The bytes are followed by a line break that belongs to the delimiter. Reading it
                // as an empty line also shows that the part is no longer than its range announced.
                if (!next_line(data, size, position).empty())
                    return fail();
                continue;
            }
            return fail();
        }
        // Whatever follows the closing delimiter is ignored.
        if (line == delimiter + "--")
            return parts;
        return fail();
    }
}

// The return value says whether the question could be answered, and redirects holds the answer. No
// HTTP answer, a 404 or a 301 without a Location gives false and leaves redirects unset.
bool httpmethods::redirection_to_https_exists(http_client& client, const std::string& url, bool& redirects)
{
    unsigned int id = 0;
    if (!client.async_request(id, url, http_client::GET, nullptr, std::string()))
        return false;
    client.process_requests();
    // The caller owns the response, so the unique_ptr deletes it on each return below.
    std::unique_ptr<http_response> response(client.get_response(id));
    if (!response || response->result != 0 || response->http_code == 404)
        return false;
    if (response->http_code == 301) {
        const std::string location = get_location(response->headers);
        if (location.empty())
            return false;
        redirects = location.compare(0, 5, "https") == 0;
        return true;
    }
    // Any status other than 301 and 404 counts as an answer without a redirect.
    redirects = false;
    return true;
}

// The outputs are written only for a valid URL. Host and path come back percent-decoded, so
// "/a%20b" becomes "/a b" and has to be encoded again before it goes into a URL.
bool httpmethods::parse_url(const std::string& url, std::string& scheme, std::string& host, int& port,
                            std::string& path)
{
    const QUrl parsed(QString::fromStdString(url), QUrl::TolerantMode);
    if (!parsed.isValid())
        return false;
    scheme = parsed.scheme().toStdString();
    host = parsed.host(QUrl::FullyDecoded).toStdString();
    path = parsed.path(QUrl::FullyDecoded).toStdString();
    // 0 stands for "no port given" and is replaced by the default of http or https; with another
    // scheme it stays 0.
    port = parsed.port(0);
    if (port == 0) {
        if (scheme == "http")
            port = 80;
        else if (scheme == "https")
            port = 443;
    }
    return true;
}
