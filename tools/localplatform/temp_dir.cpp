/*
 * Makes a uniquely named folder under RUVED_TEST_TMP, or under /tmp when that is unset or empty.
 */
#include "tools/localplatform/temp_dir.h"

#include <boost/filesystem.hpp>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace fs = boost::filesystem;

namespace ruvedtest {

TempDir::TempDir()
{
    const char* base = std::getenv("RUVED_TEST_TMP");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/ruved-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, zero-terminated buffer.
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
        // symlink_status does not follow links, so folders they point to keep their permissions.
        if (fs::is_directory(it->symlink_status()))
            fs::permissions(it->path(), fs::owner_all | fs::add_perms, ec);
    }
    fs::remove_all(path_, ec);
}

} // namespace ruvedtest
