#pragma once

#include <chrono>

namespace ruvedtest {

// How much longer a test may wait for something to happen, from
// RUVED_TEST_TIME_FACTOR: slow builds (ThreadSanitizer runs many times
// slower) set it for their tests. Only limits are stretched; what a test
// checks once the wait is over stays the same. Unset, not a number or below
// 1: 1 (a limit is never shortened).
double time_factor();

// The factor read from one text (nullptr: unset).
double time_factor_from(const char* text);

// A wait's limit stretched by the factor.
std::chrono::milliseconds scaled(std::chrono::milliseconds limit);

} // namespace ruvedtest
