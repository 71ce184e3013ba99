/*
 * Swaps environment variables for a scope and builds a private home from them, with small file
 * helpers. FakeHome relies on member order: the temporary folder is made first, and destruction in
 * reverse restores the variables before the folder goes.
 */
#include "tests/support/temp_env.h"

#include <boost/filesystem.hpp>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fs = boost::filesystem;

namespace ruvedtest {

ScopedEnv::ScopedEnv(const std::string& name, const std::optional<std::string>& value) : name_(name)
{
    if (const char* old = std::getenv(name.c_str()))
        previous_ = old;
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv()
{
    if (previous_)
        setenv(name_.c_str(), previous_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

static std::string made(const TempDir& dir, const std::string& sub)
{
    // Creates missing parents too, so the variable names an existing folder.
    fs::create_directories(dir.child(sub));
    return dir.child(sub);
}

FakeHome::FakeHome()
    : home_("HOME", made(dir_, "home")), config_("XDG_CONFIG_HOME", made(dir_, "home/.config")),
      data_("XDG_DATA_HOME", made(dir_, "home/.local/share")),
      cache_("XDG_CACHE_HOME", made(dir_, "home/.cache")), tmp_("TMPDIR", made(dir_, "tmp"))
{
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // A file that cannot be opened yields an empty string.
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

} // namespace ruvedtest
