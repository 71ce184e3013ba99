#include "tests/support/temp_env.h"

#include <boost/filesystem.hpp>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fs = boost::filesystem;

namespace ruvedtest {

TempDir::TempDir()
{
    const char* base = std::getenv("RUVED_TEST_TMP");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/ruved-test-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir()
{
    boost::system::error_code ec;
    // Tests may leave read-only folders behind; make them writable first.
    for (fs::recursive_directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec)) {
        if (fs::is_directory(it->symlink_status()))
            fs::permissions(it->path(), fs::owner_all | fs::add_perms, ec);
    }
    fs::remove_all(path_, ec);
}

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
    fs::create_directories(dir.child(sub));
    return dir.child(sub);
}

FakeHome::FakeHome()
    : home_("HOME", made(dir_, "home")), config_("XDG_CONFIG_HOME", made(dir_, "home/.config")),
      data_("XDG_DATA_HOME", made(dir_, "home/.local/share")), cache_("XDG_CACHE_HOME", made(dir_, "home/.cache")),
      tmp_("TMPDIR", made(dir_, "tmp"))
{
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

} // namespace ruvedtest
