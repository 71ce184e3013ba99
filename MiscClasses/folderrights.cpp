/*
 * Reads and changes whether a folder may be written to, and lifts its protection for as long as an
 * object lives. The free functions forward to the backend chosen by in_use(); the built-in one
 * works on the owner's write bit. tmp_rights_change shares, under one mutex, a map from normalised
 * path to the saved rights and the number of open scopes, so overlapping scopes change a folder
 * once and restore it once. The server flag is a process-wide atomic, read when a scope begins and
 * again when it ends.
 */
#include "MiscClasses/folderrights.h"

#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/protection_scope.h"
#include "platform/fd_guard.h"

#include <boost/filesystem.hpp>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>

namespace brinx {
namespace ntfs {

namespace {

std::atomic<int>& rights_state()
{
    static std::atomic<int> state{static_cast<int>(server_rights::unknown)};
    return state;
}

void log_exception(const std::string& path)
{
    logger::get_instance()->log(
        internationalizationmanager::get_instance()->get_translation_for("TV2_FSR_SYNC_EXCEPTION", path),
        LoggingLevel::ERROR, guilogging::NO_GUI);
}

// The rights of a folder before the first of its open scopes.
struct lift_state
{
    int scopes = 0;
    bool changed = false;
    bool write = true, modify = true, del = true;
};

std::mutex& lifts_mutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, lift_state>& lifts()
{
    static std::map<std::string, lift_state> open;
    return open;
}

// Trailing slashes are cut so "/a/b/" and "/a/b" count as one folder. The size test keeps "/" from
// becoming empty, which would read as a scope that takes no part.
std::string lift_key(const std::string& path)
{
    std::string key = genericfilesystem::make_normalized_path(path);
    while (key.size() > 1 && key.back() == '/')
        key.pop_back();
    return key;
}

bool is_folder(const std::string& path)
{
    boost::system::error_code ec;
    return boost::filesystem::is_directory(path, ec) && !ec;
}

} // namespace

// stat follows a link, so the answer is about its target. Mode 0755 gives true three times, 0555
// false three times.
void mode_bits_rights::get_fs_rights(const std::string& path, bool& write, bool& modify, bool& del)
{
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0)
        throw rights_change_exception(path + ": " + std::strerror(errno));
    write = modify = del = (st.st_mode & S_IWUSR) != 0;
}

void mode_bits_rights::set_fs_rights(const std::string& path, bool write, bool modify, bool del)
{
    if (!rights_change_allowed(path))
        return;
    // The mode is read and changed on one opened entry, never the link a
    // rename could put at the path in between.
    const platform::fd_guard entry(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st = {};
    if (entry.get() < 0 || ::fstat(entry.get(), &st) != 0)
        throw rights_change_exception(path + ": " + std::strerror(errno));
    if (S_ISLNK(st.st_mode))
        throw rights_change_exception(path + ": " + std::strerror(ELOOP));
    // One refused right is enough to clear the bit: 0755 becomes 0555, and granting all three
    // makes it 0755 again.
    const mode_t mode = (write && modify && del) ? (st.st_mode | S_IWUSR) : (st.st_mode & ~S_IWUSR);
    // An O_PATH descriptor is not accepted by fchmod, so the change goes through its /proc entry,
    // which leads to the opened inode whatever the path names by now.
    const std::string opened = "/proc/self/fd/" + std::to_string(entry.get());
    if (::chmod(opened.c_str(), mode & 07777) != 0)
        throw rights_change_exception(path + ": " + std::strerror(errno));
}

void mode_bits_rights::solve_womodo(const std::string& path)
{
    logger::get_instance()->log("[FSR] Resolution des problemes de W0M0D0", LoggingLevel::DEBUG,
                                guilogging::NO_GUI);
    set_fs_rights(path, true, true, true);
}

void mode_bits_rights::clean_folders_rights(const std::string& folder)
{
    const std::string line = "[FSR] fona=\"" + folder + "\" Nettoyage des droits";
    logger::get_instance()->log(line, LoggingLevel::INFO, guilogging::NO_GUI);
    // Folders that our protection left without the write bit get it back;
    // files keep the mode the user gave them.
    if (is_folder(folder))
        set_fs_rights(folder, true, true, true);
    boost::system::error_code ec;
    // The walk does not enter links, and symlink_status keeps a linked folder from being taken for
    // a real one. An error ends the loop and is thrown below it.
    for (boost::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (boost::filesystem::is_directory(it->symlink_status()))
            set_fs_rights(it->path().string(), true, true, true);
    }
    if (ec)
        throw rights_change_exception(folder + ": " + ec.message());
    logger::get_instance()->log(line + " termine", LoggingLevel::INFO, guilogging::NO_GUI);
}

serviceslot<rights_backend>& rights_backend_slot()
{
    static serviceslot<rights_backend> slot;
    return slot;
}

// Hands out a shared pointer, so a backend replaced during a call lives until that call ends.
std::shared_ptr<rights_backend> rights_backend::in_use()
{
    if (std::shared_ptr<rights_backend> installed = rights_backend_slot().get())
        return installed;
    static const std::shared_ptr<rights_backend> mode_bits = std::make_shared<mode_bits_rights>();
    return mode_bits;
}

void set_server_rights(server_rights state)
{
    rights_state().store(static_cast<int>(state));
}

server_rights get_server_rights()
{
    return static_cast<server_rights>(rights_state().load());
}

// Unknown counts as not on here, while tmp_rights_change stands aside only for off.
bool rights_feature_on()
{
    return get_server_rights() == server_rights::on;
}

bool rights_change_allowed(const std::string& path)
{
    if (protection_scope::allows(path))
        return true;
    logger::get_instance()->log("[FSR] fona=\"" + path +
                                    "\" Droits refuses hors d'un dossier de synchronisation",
                                LoggingLevel::INFO, guilogging::NO_GUI);
    return false;
}

void get_fs_rights(const std::string& path, bool& write, bool& modify, bool& del)
{
    rights_backend::in_use()->get_fs_rights(path, write, modify, del);
}

void solve_womodo(const std::string& path)
{
    rights_backend::in_use()->solve_womodo(path);
}

void clean_folders_rights(const std::string& folder)
{
    rights_backend::in_use()->clean_folders_rights(folder);
}

tmp_rights_change::tmp_rights_change(const std::string& path, bool write, bool modify, bool del) : path_(path)
{
    if (get_server_rights() == server_rights::off || !is_folder(path))
        return;
    key_ = lift_key(path);
    std::lock_guard<std::mutex> lock(lifts_mutex());
    lift_state& state = lifts()[key_];
    // With two scopes on one folder, the count goes 0 to 1 and the rights are saved and changed,
    // then 1 to 2 and the second scope returns, its requested rights unused. The mutex is held
    // during the backend calls, so a backend must not open a scope itself.
    if (state.scopes++ > 0)
        return;
    try {
        const auto backend = rights_backend::in_use();
        backend->get_fs_rights(path, state.write, state.modify, state.del);
        if (state.write != write || state.modify != modify || state.del != del) {
            backend->set_fs_rights(path, write, modify, del);
            state.changed = true;
        }
    } catch (const std::exception&) {
        // The scope stays counted, but with changed false its end restores nothing. The exception
        // stops here, so the caller's operation goes on with the rights as they are.
        state.changed = false;
        log_exception(path);
    }
}

tmp_rights_change::~tmp_rights_change()
{
    if (key_.empty())
        return;
    // Held through the restore, so a scope that starts meanwhile finds the
    // folder either lifted or restored, never between the two.
    std::lock_guard<std::mutex> lock(lifts_mutex());
    const auto found = lifts().find(key_);
    if (found == lifts().end() || --found->second.scopes > 0)
        return;
    const lift_state state = found->second;
    lifts().erase(found);
    if (!state.changed || get_server_rights() == server_rights::off)
        return;
    // The folder may have been deleted or moved while it was lifted; then nothing is left to
    // restore.
    boost::system::error_code ec;
    if (!boost::filesystem::exists(path_, ec))
        return;
    try {
        rights_backend::in_use()->set_fs_rights(path_, state.write, state.modify, state.del);
    } catch (const std::exception&) {
        log_exception(path_);
    }
}

} // namespace ntfs
} // namespace brinx
