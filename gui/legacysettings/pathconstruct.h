#pragma once

#include <string>

// Joins URL path segments with exactly one separator between them.
class path_construct
{
public:
    explicit path_construct(const std::string& separator) : separator(separator) {}
    path_construct& append(const std::string& segment);
    std::string str() const { return path; }

private:
    std::string separator;
    std::string path;
};
