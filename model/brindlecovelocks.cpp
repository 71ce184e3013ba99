/*
 * Keeps the list of platform locks and mirrors those held by others on the files themselves. lock
 * records a path and protects the file with a deny entry, then the immutable flag; unlock, the
 * folder calls and the destructor take both off again. Records hold normalised paths, while the
 * disk calls get the preferred form. Public calls that use the list hold its lock until they
 * return, disk work included, so the private helpers must not take it again. clear_fs_lock and
 * clear_fs_locks work on the disk alone and leave the records as they are.
 */
#include "model/brindlecovelocks.h"

#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/macoswrapper.h"
#include "MiscClasses/protection_scope.h"
#include "model/LockType.h"
#include "model/aclmethods.h"
#include "model/lap_timer.h"

#include <boost/filesystem.hpp>

namespace {

// Removals of one protection form on one file, the first included.
constexpr int max_removals = 11;

// Write data and delete are denied in both forms, 0x02 | 0x04 = 0x06; the read lock adds 0x01,
// which makes 0x07.
aclentry lock_entry(bool read_lock)
{
    return aclentry(1, "everyone", 1,
                    aclentry::write_data | aclentry::delete_item | (read_lock ? aclentry::read_data : 0u));
}

} // namespace

brindlecovelocks* brindlecovelocks::me = nullptr;
std::mutex brindlecovelocks::instance_mutex;

brindlecovelocks* brindlecovelocks::get_instance()
{
    std::lock_guard<std::mutex> guard(instance_mutex);
    if (me == nullptr)
        me = new brindlecovelocks(); // owned through me; freed by dispose()
    return me;
}

void brindlecovelocks::dispose()
{
    // The mutex stays held while the destructor lifts the protections, so nothing called from
    // there may use get_instance. Pointers handed out earlier are invalid afterwards, and the next
    // get_instance starts with an empty list.
    std::lock_guard<std::mutex> guard(instance_mutex);
    delete me;
    me = nullptr;
}

brindlecovelocks::brindlecovelocks() = default;

brindlecovelocks::~brindlecovelocks()
{
    unlock_all();
}

aclentry brindlecovelocks::protection_entry() const
{
    return lock_entry(lock_type.load());
}

void brindlecovelocks::set_lock_type(bool read_lock)
{
    // Files already protected keep their old form until they are protected again; clear_protection
    // copes with either.
    lock_type.store(read_lock);
}

// The caller must hold the list's lock, for the search and for as long as it uses the iterator.
// The path is normalised first, because the records are compared as plain strings.
brindlecovelocks::record_list::iterator brindlecovelocks::get_lock(record_list& locks,
                                                                   const std::string& path)
{
    const std::string key = genericfilesystem::make_normalized_path(path);
    for (auto it = locks.begin(); it != locks.end(); ++it)
        if ((*it)->path == key)
            return it;
    return locks.end();
}

bool brindlecovelocks::apply_local_lock(const bclockinfo& record)
{
    const std::string path = genericfilesystem::make_preferred_path(record.path);
    if (!protection_scope::allows(path)) {
        logger::log("[DBG] Verrou local refuse hors d'un dossier de synchronisation : " + path);
        return false;
    }
    // Any earlier protection goes first, so that repeated calls don't pile up entries and the
    // immutable flag doesn't block the edit of the access list.
    clear_protection(path);
    if (!aclmethods::add_acl_entry(protection_entry(), path, true, -1))
        return false;
    // Set last, because an immutable file refuses changes to its access list. The return value
    // depends on the entry alone.
    macoswrapper::set_immutable_flag(path, true);
    return true;
}

bool brindlecovelocks::unset_local_lock(const bclockinfo& record)
{
    clear_fs_lock(record.path);
    return true;
}

// Looks for the iterator in the list before erasing, so end() gives false instead of an invalid
// erase.
bool brindlecovelocks::remove_lock(record_list& locks, record_list::iterator record)
{
    for (auto it = locks.begin(); it != locks.end(); ++it) {
        if (it == record) {
            locks.erase(it);
            return true;
        }
    }
    return false;
}

void brindlecovelocks::clear_fs_lock(const std::string& path)
{
    const std::string preferred = genericfilesystem::make_preferred_path(path);
    if (protection_scope::allows(preferred))
        clear_protection(preferred);
}

void brindlecovelocks::clear_protection(const std::string& preferred)
{
    bool immutable = false;
    // The flag has to come off before the entries, which can't be edited while the file is
    // immutable.
    if (macoswrapper::has_immutable_flag(preferred, immutable) && immutable)
        macoswrapper::set_immutable_flag(preferred, false);
    // A protection made under the other read-lock setting goes as well.
    const bool current = lock_type.load();
    // With the setting now at no read denial, the first turn removes entries with 0x06 and the
    // second those with 0x07 left from before.
    for (const bool read_lock : {current, !current}) {
        const aclentry entry = lock_entry(read_lock);
        // The same entry may be present several times, so removal repeats until it fails; the
        // limit keeps the loop finite.
        for (int removed = 0; removed < max_removals; ++removed)
            if (!aclmethods::remove_acl_entry(entry, preferred, true, -3))
                break;
    }
}

bool brindlecovelocks::lock(const std::string& path, bool locked_by_me, const std::string& owner,
                            bool drop_if_unprotected)
{
    const auto locks = locks_.lock();
    // A path has one record at most: a second lock on it is refused and the first owner stays.
    if (get_lock(*locks, path) != locks->end())
        return false;
    auto record = std::make_unique<bclockinfo>();
    record->path = genericfilesystem::make_normalized_path(path);
    record->locked_by_me = locked_by_me;
    record->owner = owner;
    // The user's own lock never touches the file. For somebody else's, a failed protection drops
    // the record only if drop_if_unprotected is set; otherwise the lock is recorded without
    // protection.
    if (!locked_by_me && !apply_local_lock(*record) && drop_if_unprotected)
        return false;
    locks->push_back(std::move(record));
    return true;
}

bool brindlecovelocks::unlock(const std::string& path)
{
    const auto locks = locks_.lock();
    const auto record = get_lock(*locks, path);
    if (record == locks->end())
        return false;
    // Must come before the record is removed, since it reads the path from it.
    if (!(*record)->locked_by_me)
        unset_local_lock(**record);
    return remove_lock(*locks, record);
}

int brindlecovelocks::get_lock_info(const std::string& path, std::string& owner)
{
    const auto locks = locks_.lock();
    const auto record = get_lock(*locks, path);
    if (record == locks->end())
        return LockType::NoLock;
    if ((*record)->locked_by_me)
        return LockType::LockedByMe;
    // owner is written only in this case; for the other results the caller's string keeps its
    // content.
    owner = (*record)->owner;
    return LockType::LockedBySomeoneElse;
}

int brindlecovelocks::get_lock_info(const std::string& path)
{
    std::string owner;
    return get_lock_info(path, owner);
}

bool brindlecovelocks::temporary_unlock(const std::string& path, bool lift)
{
    const auto locks = locks_.lock();
    const auto record = get_lock(*locks, path);
    if (record == locks->end() || (*record)->locked_by_me)
        return false;
    // The record stays in the list either way, so a later call with lift false can put the
    // protection back.
    return lift ? unset_local_lock(**record) : apply_local_lock(**record);
}

void brindlecovelocks::temporary_unlock_folder(const std::string& folder, bool lift)
{
    const auto locks = locks_.lock();
    for (const auto& record : *locks) {
        if (record->locked_by_me || !genericfilesystem::is_sub_path(folder, record->path, true))
            continue;
        if (lift)
            unset_local_lock(*record);
        else
            apply_local_lock(*record);
    }
}

void brindlecovelocks::unlock_all_files_in_folder(const std::string& folder)
{
    const auto locks = locks_.lock();
    for (auto it = locks->begin(); it != locks->end();) {
        if (!genericfilesystem::is_sub_path(folder, (*it)->path, true)) {
            ++it;
            continue;
        }
        if (!(*it)->locked_by_me)
            unset_local_lock(**it);
        it = locks->erase(it);
    }
}

void brindlecovelocks::move_locks_in_folder(const std::string& old_folder, const std::string& new_folder)
{
    std::string from = genericfilesystem::make_normalized_path(old_folder);
    // Trailing slashes are cut so that the rest of each path starts with its own slash; a lone "/"
    // is kept.
    while (from.size() > 1 && from.back() == '/')
        from.pop_back();
    std::string to = genericfilesystem::make_normalized_path(new_folder);
    while (to.size() > 1 && to.back() == '/')
        to.pop_back();
    const auto locks = locks_.lock();
    for (const auto& record : *locks) {
        // The second test makes sure that from really is the start of the stored text, which the
        // substr below relies on.
        if (!genericfilesystem::is_sub_path(old_folder, record->path, true) ||
            record->path.rfind(from, 0) != 0)
            continue;
        // With from "/a/b" and to "/a/c", the record "/a/b/x.txt" leaves "/x.txt" and becomes
        // "/a/c/x.txt".
        const std::string rest = record->path.substr(from.size());
        // The protection is lifted while the record still has the old path, and applied again once
        // it has the new one.
        if (!record->locked_by_me)
            unset_local_lock(*record);
        record->path = genericfilesystem::make_normalized_path(to + rest);
        if (!record->locked_by_me)
            apply_local_lock(*record);
    }
}

void brindlecovelocks::unlock_all()
{
    const auto locks = locks_.lock();
    for (const auto& record : *locks)
        if (!record->locked_by_me)
            unset_local_lock(*record);
    // Cleared after the loop, which needs the records to find the files; the user's own locks are
    // dropped as well.
    locks->clear();
}

void brindlecovelocks::clear_fs_locks(const std::string& folder)
{
    namespace fs = boost::filesystem;
    lap_timer timer;
    boost::system::error_code ec;
    fs::recursive_directory_iterator it(fs::path(genericfilesystem::make_preferred_path(folder)),
                                        fs::directory_options::skip_permission_denied, ec);
    if (ec)
        return;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            return;
        boost::system::error_code status_ec;
        const fs::file_status status = it->symlink_status(status_ec);
        // The walk enters no link, so every file it meets is inside the folder.
        if (!status_ec && fs::is_regular_file(status))
            clear_protection(it->path().string());
    }
    logger::get_instance()->log(internationalizationmanager::get_instance()->get_translation_for(
                                    "TV_CLEAR_FS_LOCKS", folder, timer.stop()),
                                LoggingLevel::DEBUG, guilogging::NO_GUI);
}
