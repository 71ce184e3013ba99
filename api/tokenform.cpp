/*
 * Builds the form bodies of two OAuth token requests. A grant function lists the fields in order,
 * and encode then joins them, passing each name and value through encode_component. The grants
 * hold raw text, so encoding happens once, in encode.
 */
#include "api/tokenform.h"

#include <cstring>

namespace tokenform {

const char* const redirect_uri = "bc-drive://oauth";

std::string encode_component(const std::string& text)
{
    // Unreserved characters and the query's sub-delimiters, less "&", "=" and "+".
    static const char* const kept = "-._~!$'()*,;:@/?";
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // A plain char may be signed; without the cast, bytes from 0x80 up could give a negative
        // index into hex. Byte 0xC3 becomes "%C3".
        const auto byte = static_cast<unsigned char>(c);
        const bool alnum =
            (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
        // strchr also finds the terminating NUL of kept, so byte 0 is excluded first and comes out
        // as "%00".
        if (alnum || (byte != 0 && std::strchr(kept, c) != nullptr)) {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0f];
        }
    }
    return out;
}

std::string encode(const fields& form)
{
    std::string body;
    for (const auto& field : form) {
        // Each pair adds at least "=", so an empty body means the first field.
        if (!body.empty())
            body += '&';
        body += encode_component(field.first) + "=" + encode_component(field.second);
    }
    return body;
}

fields authorization_code_grant(const std::string& client_id, const std::string& code,
                                const std::string& verifier)
{
    return {{"client_id", client_id},
            {"grant_type", "authorization_code"},
            {"code", code},
            {"code_verifier", verifier},
            {"redirect_uri", redirect_uri}};
}

fields refresh_grant(const std::string& client_id, const std::string& refresh_token)
{
    return {{"client_id", client_id}, {"grant_type", "refresh_token"}, {"refresh_token", refresh_token}};
}

} // namespace tokenform
