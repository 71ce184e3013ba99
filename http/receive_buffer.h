#pragma once

#include <cstddef>
#include <string>

namespace receive_buffer {

// Bodies announced larger than this grow as they arrive: a hostile or wrong
// Content-Length must not make the client take memory up front.
constexpr std::size_t reserve_cap = std::size_t(256) << 20;

// Reserves room for an announced body length (negative: not announced) so a
// large answer is received without regrowing and copying the buffer.
void reserve_for(long long announced, std::string& body);

} // namespace receive_buffer
