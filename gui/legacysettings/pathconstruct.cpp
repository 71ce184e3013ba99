/*
 * Grows a path segment by segment, looking at both sides of each joint to leave one separator
 * there.
 */
#include "gui/legacysettings/pathconstruct.h"

namespace {

bool ends_with(const std::string& text, const std::string& end)
{
    return !end.empty() && text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool starts_with(const std::string& text, const std::string& start)
{
    return !start.empty() && text.compare(0, start.size(), start) == 0;
}

} // namespace

path_construct& path_construct::append(const std::string& segment)
{
    const bool trailing = ends_with(path, separator);
    const bool leading = starts_with(segment, separator);
    // Unequal flags mean the joint already has its one separator. With "/", "a/" and "b" are
    // simply joined, "a" and "b" gain one, and "a/" and "/b" lose one. The first segment is taken
    // as it is.
    if (path.empty() || trailing != leading)
        path += segment;
    else if (!trailing)
        path += separator + segment;
    else
        path = path.substr(0, path.size() - separator.size()) + segment;
    return *this;
}
