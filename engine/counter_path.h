#pragma once

#include <string>

// The form a counter event's path is recorded and withdrawn in: "\" become
// "/", then "//" become "/". Recording and withdrawal must agree, or an
// announcement recorded under one form outlives a withdrawal given the other.
std::string normalisedCounterPath(const std::string& path);
