/*
 * Collects every requested identifier under one mutex and returns a copy of the list, so a reader
 * never shares the vector with a later enable().
 */
#include "platform/finder_extension.h"

namespace platform {

bool recorded_finder_extension::enable(const std::string& identifier)
{
    std::lock_guard<std::mutex> lock(mutex_);
    asked_.push_back(identifier);
    return false;
}

std::vector<std::string> recorded_finder_extension::asked() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_;
}

} // namespace platform
