// Times the start-up pass that removes lock protections left on disk: a task
// folder of 100,000 files in 100 folders, 1,000 of them still protected (half
// with the read-lock form). The peer, measured in the same run, is the bare
// walk of the same tree with one lstat per file: the floor of any pass.
//
//   clear_fs_locks_bench [parent-folder] [files] [protected]

#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/macoswrapper.h"
#include "model/brindlecovelocks.h"
#include "platform/acl_identity.h"
#include "platform/xattr_acl_store.h"

#include <boost/filesystem.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using clock_type = std::chrono::steady_clock;
namespace fs = boost::filesystem;

double seconds_since(clock_type::time_point start)
{
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// The number alone picks the folder, so building and checking reach the same file without a list:
// 12345 gives root/d45/f12345.txt. The remainder stays below 100, matching the folders d0 to d99
// that main creates.
std::string file_path(const std::string& root, long n)
{
    return root + "/d" + std::to_string(n % 100) + "/f" + std::to_string(n) + ".txt";
}

// Either sign is enough: a successful ACL read counts whatever its entries hold, and the immutable
// flag is looked at only when that read fails.
bool is_protected(const std::string& path)
{
    std::vector<platform::acl_ace> entries;
    bool immutable = false;
    platform::xattr_acl_store store;
    return store.read_acl(path, entries) || (store.has_immutable_flag(path, immutable) && immutable);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string parent = argc > 1 ? argv[1] : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    const long files = argc > 2 ? std::atol(argv[2]) : 100000;
    const long locked = argc > 3 ? std::atol(argv[3]) : 1000;
    std::string pattern = parent + "/clear-fs-locks-XXXXXX";
    // mkdtemp writes the final name over the six X's in the string's own buffer, so the path is
    // usable only after this call.
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string root = pattern;
    internationalizationmanager::get_instance()->load_static_langs();

    auto start = clock_type::now();
    for (int d = 0; d < 100; ++d)
        ::mkdir((root + "/d" + std::to_string(d)).c_str(), 0755);
    for (long n = 0; n < files; ++n) {
        const int fd = ::open(file_path(root, n).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0) {
            std::perror("open");
            return 1;
        }
        ::close(fd);
    }
    platform::acl_ace entry;
    platform::group_qualifier("everyone", entry.qualifier);
    // Spreads the protected files evenly: 100000 / 1000 gives every 100th file. With none asked
    // for, files + 1 avoids a division by zero.
    const long step = locked > 0 ? files / locked : files + 1;
    for (long n = 0, done = 0; n < files && done < locked; n += step, ++done) {
        // The read bit goes to every second protected file, starting with the second one (done =
        // 1).
        entry.perms =
            platform::ACL_WRITE_DATA | platform::ACL_DELETE | (done % 2 ? platform::ACL_READ_DATA : 0);
        const std::string path = file_path(root, n);
        if (!platform::xattr_acl_store().write_acl(path, {entry}) ||
            !macoswrapper::set_immutable_flag(path, true)) {
            std::fprintf(stderr, "cannot protect %s (no user extended attributes here?)\n", path.c_str());
            return 1;
        }
    }
    std::printf("tree: %ld files, %ld protected, built in %.2f s\n", files, locked, seconds_since(start));

    start = clock_type::now();
    long walked = 0;
    boost::system::error_code ec;
    // The error_code forms end the loop on a failure instead of throwing; a count that falls short
    // of files then makes the exit code 1.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st = {};
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ++walked;
    }
    const double walk = seconds_since(start);

    start = clock_type::now();
    brindlecovelocks::get_instance()->clear_fs_locks(root);
    const double clear = seconds_since(start);

    long left = 0;
    // The same step as in the protecting loop leads back to each protected file. It may visit
    // more: 1,000 files with 300 protected give step 3 and 334 checks.
    for (long n = 0; n < files; n += step)
        left += is_protected(file_path(root, n)) ? 1 : 0;
    std::printf("clear_fs_locks: %.3f s (%.1f us per file)\n", clear,
                clear * 1e6 / static_cast<double>(files));
    std::printf("peer, walk with lstat: %.3f s (%ld files)\n", walk, walked);
    std::printf("protections left: %ld\n", left);
    brindlecovelocks::dispose();
    fs::remove_all(root, ec);
    // The timings do not affect the exit code, and neither does a failed removal of the tree.
    return left == 0 && walked == files ? 0 : 1;
}
