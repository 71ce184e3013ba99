#pragma once

#include <string>
#include <vector>

namespace versiontext {

// The pieces between separators, empty pieces kept ("6..1" gives three).
std::vector<std::string> split(const std::string& text, char separator);

// Reads the leading number of each of three pieces; false when one does not
// start with a number.
bool read_three(const std::string& major, const std::string& minor, const std::string& patch, unsigned int& a,
                unsigned int& b, unsigned int& c);

} // namespace versiontext
