#pragma once

#include <string>

namespace ruvedtest {

// A private temporary folder removed with its contents at destruction.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // Path of a child entry (no file is created).
    std::string child(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

} // namespace ruvedtest
