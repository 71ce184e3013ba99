#pragma once

#include <string>
#include <utility>
#include <vector>

// The form body of the token endpoint: name=value pairs joined by "&", in the
// given order. Every byte a URL query cannot carry is percent-encoded from
// UTF-8 (a space gives "%20"); "&", "=", "#" and "+" inside a name or value
// are encoded too, since a form reader takes "+" for a space; ":" and "/" stay.
namespace tokenform {

using fields = std::vector<std::pair<std::string, std::string>>;

std::string encode_component(const std::string& text);
std::string encode(const fields& form);

fields authorization_code_grant(const std::string& client_id, const std::string& code,
                                const std::string& verifier);
fields refresh_grant(const std::string& client_id, const std::string& refresh_token);

extern const char* const redirect_uri;

} // namespace tokenform
