#pragma once

#include <string>
#include <vector>

// Whether bytes are UTF-8: utf8text::is_valid of MiscClasses/utf8text.h.
namespace utf8text {

// Lines split at LF, CR, NEL, LINE and PARAGRAPH SEPARATOR; CR LF gives an
// empty line between the two.
std::vector<std::string> lines(const std::string& text);
// The text split at every `separator`, empty fields kept.
std::vector<std::string> fields(const std::string& text, char separator);
// Trims white space and line breaks (ASCII) at both ends.
std::string trimmed(const std::string& text);
// ["a", "b"]
std::string quoted_list(const std::vector<std::string>& items);

} // namespace utf8text
