/*
 * Brings a task's cached folder trees back in line with the disk and the platform: after a change
 * of rights, when names differ only in Unicode form, and when a branch is compared with another
 * tree. Each folders_manager method here takes mutex_ first, then looks up the task's folder_data
 * and gives false, an empty string or null if there is none. Node pointers from the trees are used
 * only while that lock is held. The rights change and the comparison call note_folder_change; the
 * three name lookups leave the trees as they are and do not.
 */
#include "model/folders_manager.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/folderrights.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/md5methods.h"
#include "model/acl_folder_rights.h"
#include "model/cache_support.h"
#include "model/local_cache_comparison.h"
#include "model/sync_event_engine.h"
#include "model/tree_paths.h"
#include "model/tree_platform_client.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace {

// The sub-folder whose stored name is exactly the component; with
// normalised, one whose name equals it once both are in NFC.
FolderInfoCustom* sub_folder_named(const FolderInfoCustom* folder, const std::string& name, bool normalised)
{
    const std::string key = name_keys::key_of(name);
    FolderInfoCustom* found = nullptr;
    // The key narrows the visit to candidates; the test inside then decides between the exact
    // spelling and any spelling with the same key. The visitor answers true once a child is found.
    folder->folders.visit_key(key, [&](FolderInfoCustom* child) {
        if (child->name == name || (normalised && name_keys::key_of(child->name) == key))
            found = child;
        return found != nullptr;
    });
    return found;
}

// Empty components are dropped, so leading, doubled and final slashes do not matter: "/a//b/"
// gives "a" and "b".
std::vector<std::string> split_components(const std::string& path)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    // With a final slash, start becomes equal to the size. That last round finds no slash, adds
    // nothing and breaks.
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start)
            out.push_back(path.substr(start, end - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return out;
}

// A file of the task whose content no longer matches its cached hash (or
// that the cache does not hold) is unsynchronised work.
bool unsynchronised(const std::string& path, const FileInfoCustom* cached)
{
    if (cached == nullptr)
        return true;
    const std::string digest = md5methods::hash(path);
    // An empty digest counts as a difference, so a file that gives no hash is treated as
    // unsynchronised rather than as matching the cache.
    return digest.empty() || digest != cached->hash;
}

} // namespace

// Asks the platform for the folder's current rights and applies the answer on disk. With status 0
// and download allowed, the directory stays and only its rights are adjusted; with status 0 and no
// download, the listed files are removed; with status 2, the whole folder goes. False comes back
// only when the task has no data or the status is 11; a folder missing from the cache, another
// status or an exception while setting rights still gives true.
bool folders_manager::delete_local_elements_on_right_change(int task, long long folder_id,
                                                            tree_platform_client& api, bool)
{
    scoped_owned_lock lock(mutex_);
    note_folder_change();
    folder_data* data = get_manager(task);
    if (data == nullptr)
        return false;
    const FolderInfoCustom* folder = data->find_folder(folder_id, true);
    if (folder == nullptr)
        return true;
    const folder_rights_answer rights = api.get_folder_rights(folder_id);
    if (rights.status == 11)
        return false;
    if (rights.status != 0 && rights.status != 2)
        return true;
    const std::string path = tree_paths::absolute_path(data->base_directory, folder);
    bool error = false;
    // A failed check counts as "not a directory", so neither the rights nor the deletions below
    // touch a path whose nature is unknown.
    const bool is_directory = genericfilesystem::is_directory(path, &error) && !error;

    if (rights.status == 0 && rights.can_download) {
        if (!is_directory)
            return true;
        try {
            // Rights are written only while server rights are on. For example, can_write false and
            // can_delete true pass false, false, true, false.
            if (brinx::ntfs::get_server_rights() == brinx::ntfs::server_rights::on) {
                brinx::ntfs::set_fs_rights(path, rights.can_write, rights.can_write, rights.can_delete,
                                           false);
                cache_support::log(cache_support::text_of("TV2_FSR_RIGHTS_CHANGED", path,
                                                          conversions::bool_to_string(rights.can_write),
                                                          conversions::bool_to_string(rights.can_delete)),
                                   LoggingLevel::INFO);
            }
        } catch (...) {
            // A failure to set the rights is logged and does not change the result.
            cache_support::log(cache_support::text_of("TV2_FSR_SYNC_EXCEPTION", path), LoggingLevel::ERROR);
        }
        return true;
    }

    if (!is_directory)
        return true;
    const bool gone = rights.status == 2;
    // This object lives until the function returns, so it spans the listing and all the deletions
    // below. It has to be created before them.
    brinx::ntfs::tmp_rights_change lift(path, true, true, true);
    std::vector<std::string> entries;
    genericfilesystem::list_folder(path, entries, gone);
    if (gone) {
        // Counter events are added for the listed entries and then for the folder itself, before
        // anything is moved or deleted on disk.
        for (const std::string& entry : entries)
            sync_events::addCounterEvent(task, entry, cache_engine_service::deletion);
        sync_events::addCounterEvent(task, path, cache_engine_service::deletion);
        // Files changed or added here since the last synchronisation are
        // never deleted: they go to the Trash and the loss of access is
        // reported.
        for (const std::string& entry : entries) {
            bool not_file = false;
            if (!genericfilesystem::is_file(entry, &not_file) || not_file)
                continue;
            const long long id = unsafe_get_path_id(task, entry, true, false, false);
            // A file without a cached id has no hash to compare with, so it reaches unsynchronised
            // as null and is moved to the Trash. A cached file with the same hash is skipped here
            // and left to the folder's removal below.
            const FileInfoCustom* cached = id == 0 ? nullptr : data->find_file(id, true);
            if (!unsynchronised(entry, cached))
                continue;
            const bool kept = genericfilesystem::delete_file_or_folder(entry, true);
            cache_support::log(cache_support::text_of("TV2_FSR_ACCESS_LOST_FILE_KEPT", entry,
                                                      kept ? std::string("true") : std::string("false")),
                               LoggingLevel::ERROR);
        }
        const long long id = unsafe_get_path_id(task, path, false, true, false);
        // This has to follow the Trash pass, which needs both the files on disk and their cached
        // hashes.
        premove_folder_from_local_list(data, id, delete_option::delete_on_disk);
        return true;
    }
    // Download was withdrawn but the folder still exists: only entries that are files are removed,
    // and the folder itself stays on disk and in the cache.
    for (const std::string& entry : entries) {
        bool failed = false;
        if (!genericfilesystem::is_file(entry, &failed) || failed)
            continue;
        sync_events::addCounterEvent(task, entry, cache_engine_service::deletion);
        const long long id = unsafe_get_path_id(task, entry, true, false, false);
        premove_file_from_local_list(task, id, delete_option::delete_on_disk);
    }
    return true;
}

// Walks the path down the local tree and answers true when an element is cached under another
// Unicode form but not under the exact one. With "é" cached as one code point, a folder asked for
// as "e" plus a combining accent gives true.
bool folders_manager::check_normalization_duplicate(int task, const std::string& path)
{
    // A lookup: it changes no folder, so the last mirrored folder stays good.
    scoped_owned_lock lock(mutex_);
    folder_data* data = get_manager(task);
    if (data == nullptr)
        return false;
    const std::optional<std::vector<std::string>> components =
        tree_paths::components_below(data->base_directory, path);
    // No components means there is nothing below the base directory to compare.
    if (!components || components->empty())
        return false;
    const FolderInfoCustom* current = data->local_root();
    for (std::size_t i = 0; i < components->size(); ++i) {
        const std::string& name = (*components)[i];
        // An exact folder wins over another form next to it, and the walk goes on inside it.
        if (FolderInfoCustom* exact = sub_folder_named(current, name, false)) {
            current = exact;
            continue;
        }
        if (sub_folder_named(current, name, true) != nullptr)
            return true;
        // A missing folder in the middle of the path has no cached content, so nothing below it
        // can be a duplicate. Only the last component is also looked up among the files.
        if (i + 1 < components->size())
            return false;
        bool exact = false;
        bool other_form = false;
        current->files.visit_key(name_keys::key_of(name), [&](const FileInfoCustom* file) {
            // exact is overwritten at each call, so the visit has to end at the first true answer,
            // while other_form keeps an earlier match.
            exact = file->name == name;
            other_form = other_form || name_keys::key_of(file->name) == name;
            return exact;
        });
        return !exact && other_form;
    }
    // Reached when each component matched a cached folder exactly.
    return false;
}

// Gives the cached spelling of a file whose name differs from the one asked only by its form. The
// result is empty when the exact name exists, when nothing matches, or when the task or folder is
// unknown, so empty means "keep the name".
std::string folders_manager::correct_file_name_normalization(int task, long long folder_id,
                                                             const std::string& name)
{
    // A lookup (each download asks it): it changes no folder, so the last
    // mirrored folder stays good for the next file of that folder.
    scoped_owned_lock lock(mutex_);
    folder_data* data = get_manager(task);
    if (data == nullptr)
        return std::string();
    const FolderInfoCustom* folder = data->find_folder(folder_id, true);
    if (folder == nullptr)
        return std::string();
    // Every download asks this while the trees' lock is held.
    const bool ascii_name = tree_paths::is_ascii(name);
    std::string corrected;
    bool exact = false;
    // ASCII text is the same in NFC, so an ASCII name can serve as its own key without a
    // conversion.
    folder->files.visit_key(ascii_name ? name : name_keys::key_of(name), [&](const FileInfoCustom* file) {
        if (file->name == name) {
            exact = true;
            return true;
        }
        if (tree_paths::other_form_of(file->name, name, ascii_name))
            corrected = file->name;
        // The visit goes on after another form is found, because an exact match may still follow
        // and would cancel the correction.
        return false;
    });
    return exact ? std::string() : corrected;
}

// Rebuilds a relative path with the folder names as the local tree stores them. "/Docs/é/" becomes
// "/Docs/é" in the stored form of "é", without the final slash. The result is empty when all the
// names already match exactly, or when a folder is missing.
std::string folders_manager::pcorrect_folder_path_normalization(int task, const std::string& relative_path)
{
    owned_mutex_locker lock(mutex_);
    folder_data* data = get_manager(task);
    if (data == nullptr)
        return std::string();
    const std::vector<std::string> components = split_components(relative_path);
    const FolderInfoCustom* current = data->local_root();
    std::string result = "/";
    bool changed = false;
    for (std::size_t i = 0; i < components.size(); ++i) {
        // Both sides are converted, so either one may be in any form. The first matching child in
        // list order is taken.
        const std::string wanted = conversions::utf8_to_utf8formc(components[i]);
        const FolderInfoCustom* match = nullptr;
        for (const FolderInfoCustom* child : current->folders)
            if (conversions::utf8_to_utf8formc(child->name) == wanted) {
                match = child;
                break;
            }
        if (match == nullptr)
            return std::string();
        result += match->name;
        if (i + 1 < components.size())
            result += "/";
        // Compared with the component as given, not with its converted form, so that a difference
        // in form alone counts as a change.
        if (match->name != components[i])
            changed = true;
        current = match;
    }
    return changed ? result : std::string();
}

// Hands the cached folder and the given tree to the registered comparison, under the trees' lock
// because it works on live nodes. Null means that no comparison was run: the task, the tree, the
// cached folder or the service is missing.
std::list<rawlocalevent*>* folders_manager::compare_local_cache(int task, long long folder_id,
                                                                const std::string& path,
                                                                FolderInfoCustom* tree, bool flag)
{
    scoped_owned_lock lock(mutex_);
    note_folder_change();
    folder_data* data = get_manager(task);
    if (data == nullptr || tree == nullptr)
        return nullptr;
    FolderInfoCustom* cached = data->find_folder(folder_id, true);
    // The shared pointer keeps the comparison object alive for the whole call, even if the slot is
    // changed meanwhile.
    const std::shared_ptr<local_cache_comparison> comparison = local_cache_comparison_slot().get();
    if (cached == nullptr || comparison == nullptr)
        return nullptr;
    return comparison->compare_local_cache(task, data->base_directory, flag, cached, tree, path);
}
