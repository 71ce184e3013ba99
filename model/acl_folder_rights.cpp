/*
 * Mirrors the platform's folder rights on disk as one deny entry in the folder's access list.
 * apply_distant_rights asks the registered source for the rights of one folder id and hands them
 * to set_fs_rights, which adds or removes the entry. reset_folders_rights strips a whole tree and
 * then rebuilds it from the top down, while solve_womodo repairs one folder and its ancestors. The
 * lookups and the source come from slots that may still be empty, so each use tests for null.
 */
#include "model/acl_folder_rights.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "model/FolderInfoCustom.h"
#include "model/folder_rights_seams.h"
#include "model/macosacl.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <deque>

namespace brinx {
namespace ntfs {

namespace {

std::shared_ptr<folders_manager_lookups> lookups()
{
    return folders_manager_lookups_slot().get();
}

std::shared_ptr<custom_folder_infos_source> source()
{
    return custom_folder_infos_source_slot().get();
}

void log(const std::string& text, LoggingLevel level)
{
    logger::get_instance()->log(text, level, guilogging::NO_GUI);
}

void log_sync_exception(const std::string& path)
{
    log(internationalizationmanager::get_instance()->get_translation_for("TV2_FSR_SYNC_EXCEPTION", path),
        LoggingLevel::ERROR);
}

std::string tree_line(const std::string& folder, const std::string& closing)
{
    return "[FSR] fona=\"" + folder + "\" " + closing;
}

// symlink_status looks at the entry itself, so a link to a folder is reported as a link and gives
// false. An entry whose status can't be read gives false too.
bool is_real_folder(const boost::filesystem::directory_entry& entry)
{
    boost::system::error_code ec;
    return boost::filesystem::is_directory(entry.symlink_status(ec)) && !ec;
}

// The real sub-folders of a folder (links are not followed), by name.
std::vector<std::string> sub_folders(const std::string& folder)
{
    std::vector<std::string> found;
    boost::system::error_code ec;
    // A folder that can't be opened gives an empty list, and an error on the way ends the walk
    // with the names found so far.
    for (boost::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (is_real_folder(*it))
            found.push_back(it->path().string());
    // Directory iteration has no defined order; sorting makes the walk repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

// Only the id is filled in, because apply_distant_rights reads nothing else from the folder.
void apply_distant_rights_of(const std::string& path, long long id)
{
    FolderInfoCustom folder;
    folder.id = id;
    apply_distant_rights(path, &folder);
}

} // namespace

// The slot is built on the first call, so code that runs during static initialisation can already
// register in it.
serviceslot<folders_manager_lookups>& folders_manager_lookups_slot()
{
    static serviceslot<folders_manager_lookups> slot;
    return slot;
}

serviceslot<custom_folder_infos_source>& custom_folder_infos_source_slot()
{
    static serviceslot<custom_folder_infos_source> slot;
    return slot;
}

void set_fs_rights(const std::string& path, bool write, bool, bool, bool)
{
    // Where changes aren't allowed the call returns silently, and the caller gets no sign of it.
    if (!rights_change_allowed(path))
        return;
    // The entry denies write data, delete and delete child: 0x02 | 0x04 | 0x08 = 0x0E. Adding and
    // removing must use the same bits, as the removal asks for an exact match.
    const aclentry protection = aclentry::folder_write_protection();
    if (write)
        macosacl::remove_acl_entry(protection, path, true, macosacl::owner_index);
    else
        macosacl::add_acl_entry(protection, path, false, macosacl::owner_index);
}

void set_is_read_only(std::string, bool, bool) {}

void apply_distant_rights(const std::string& path, FolderInfoCustom* folder)
{
    // Tested before the source is asked, so a folder that is gone costs no request.
    if (!genericfilesystem::exists(path)) {
        log("[FSR] apply_distant_rights : Le dossier n'existe pas fona=\"" + path + "\"",
            LoggingLevel::DEBUG);
        return;
    }
    const auto platform = source();
    if (!platform || folder == nullptr) {
        log_sync_exception(path);
        return;
    }
    // The request's own exceptions reach the caller.
    const genericcontainer<std::string> answer =
        platform->get_custom_folder_infos(folder->id, 1, {"can_write", "can_delete"});
    try {
        // Both values are read before anything changes on disk: if either is missing, the folder
        // keeps the rights it had.
        const bool can_write = answer.get<bool>("can_write");
        const bool can_delete = answer.get<bool>("can_delete");
        // Only can_write decides the outcome. With can_write true and can_delete false the entry
        // is removed; with can_write false it is added, whatever can_delete says.
        set_fs_rights(path, can_write, can_write, can_delete, false);
        log(internationalizationmanager::get_instance()->get_translation_for(
                "TV2_FSR_RIGHTS_SYNCHRONIZED", path, conversions::bool_to_string(can_write),
                conversions::bool_to_string(can_delete)),
            LoggingLevel::INFO);
    } catch (const std::exception&) {
        // A value missing from the answer (not found, forbidden).
        log_sync_exception(path);
    }
}

void reset_folders_rights(const std::string& path, int task)
{
    // The old entries go first, over the whole tree, so that the walk below starts from folders
    // without them.
    acl_rights().clean_folders_rights(path);
    log(tree_line(path, "Reseting des droits"), LoggingLevel::INFO);
    if (!genericfilesystem::is_directory(path)) {
        log(tree_line(path, "Resseting des droits : impossible de recuperer le dossier"),
            LoggingLevel::ERROR);
    } else {
        const auto caches = lookups();
        // The queue gives a breadth-first walk, parents before children: for a with sub-folders b
        // and c, and d inside b, the order is a, b, c, d.
        std::deque<std::string> queue{path};
        while (!queue.empty()) {
            const std::string folder = queue.front();
            queue.pop_front();
            const long long id = caches ? caches->get_path_id(task, folder, false, true, true) : 0;
            apply_distant_rights_of(folder, id);
            for (const std::string& child : sub_folders(folder))
                queue.push_back(child);
        }
    }
    log(tree_line(path, "Resseting des droits termine"), LoggingLevel::INFO);
}

void acl_rights::get_fs_rights(const std::string& path, bool& write, bool& modify, bool& del)
{
    // A single probe answers for all three rights, since one entry stands for them together.
    write = modify = del = macosacl::has_writing_rights(path);
}

void acl_rights::set_fs_rights(const std::string& path, bool write, bool modify, bool del)
{
    // The qualified name is needed: inside the class, the member of the same name hides the free
    // function.
    brinx::ntfs::set_fs_rights(path, write, modify, del, false);
}

// Climbs from the folder towards the root of its task, renewing the rights of each level from the
// platform.
void acl_rights::solve_womodo(const std::string& path)
{
    log("[FSR] Resolution des problemes de W0M0D0", LoggingLevel::DEBUG);
    const auto caches = lookups();
    int task = -1;
    if (caches) {
        for (const int candidate : caches->configured_task_ids()) {
            // The first task whose base directory contains the path wins, and the search stops
            // there.
            if (genericfilesystem::is_sub_path(caches->unsafe_get_base_directory(candidate), path, true)) {
                task = candidate;
                break;
            }
        }
    }
    if (task == -1)
        log("[FSR] Le dossier n'a pas pu etre associ a une tache de synchro", LoggingLevel::DEBUG);
    if (!caches)
        return;
    std::string current = path;
    // The id and the path climb in step, one parent per turn. An id of 0 ends the loop, so nothing
    // is touched when the first lookup already gives 0.
    for (long long id = caches->unsafe_get_path_id(task, path, false, true, true); id != 0;
         id = caches->unsafe_get_folder_parent_folder(task, id, false)) {
        // Removed before the platform is asked, so a level whose rights can't be read is left
        // without the entry.
        remove_rights(current);
        apply_distant_rights_of(current, id);
        current = genericfilesystem::get_parent(current);
    }
}

void acl_rights::clean_folders_rights(const std::string& folder)
{
    log(tree_line(folder, "Nettoyage des droits"), LoggingLevel::INFO);
    // The walk below yields only the content of the folder, so the folder itself is handled here.
    // Its own name isn't tested for a leading dot.
    remove_rights(folder);
    namespace fs = boost::filesystem;
    boost::system::error_code ec;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (!is_real_folder(*it))
            continue;
        const std::string name = it->path().filename().string();
        if (!name.empty() && name.front() == '.') {
            it.disable_recursion_pending(); // hidden folders stay as they are
            continue;
        }
        remove_rights(it->path().string());
    }
    log(tree_line(folder, "Nettoyage des droits termine"), LoggingLevel::INFO);
}

} // namespace ntfs
} // namespace brinx

void remove_rights(const std::string& path)
{
    macosacl::remove_acl_entry(aclentry::folder_write_protection(), path, true, macosacl::owner_index);
}
