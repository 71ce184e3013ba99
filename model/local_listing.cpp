/*
 * Reads a folder of the disk into a tree of FolderInfoCustom and FileInfoCustom nodes, leaving out
 * what the installed filter refuses. The public entry points meet in list(), which checks the root
 * and fetches the filter; list_folder() and add_entry() then call each other down the tree. A root
 * that cannot be listed gives null, while an unreadable subfolder is only missing from its parent.
 * compare_listings() works on two finished trees and does not touch the disk.
 */
#include "model/local_listing.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/genericfilesystem_log.h"
#include "MiscClasses/serviceslot.h"
#include "MiscClasses/utf8text.h"
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"

#include <boost/date_time/posix_time/conversion.hpp>
#include <boost/filesystem.hpp>

#include <sys/stat.h>

namespace fs = boost::filesystem;

namespace {

class no_filter : public listing_filter
{
public:
    bool is_ignored_folder_for_upload(const std::string&) override { return false; }
    bool is_ignored_file_for_upload(const std::string&, bool) override { return false; }
    void refused_name(const std::string&) override {}
};

// The caller has to keep the returned pointer for as long as it uses the filter, because
// listing_rules holds a bare reference. The neutral filter stands in while the slot is empty, so
// callers need no null check.
std::shared_ptr<listing_filter> filter()
{
    static const std::shared_ptr<listing_filter> neutral = std::make_shared<no_filter>();
    std::shared_ptr<listing_filter> installed = listing_filter_slot().get();
    return installed ? installed : neutral;
}

// The rules of one listing, and whether its nodes keep their own paths.
struct listing_rules
{
    listing_filter& filter;
    bool with_paths;
};

// The parent must not be null: its id is copied here. Size and date come from the caller's status,
// which for a link to a file describes the target, while name and path remain those of the link.
FileInfoCustom* make_file(const fs::path& path, FolderInfoCustom* parent, const struct stat& status,
                          bool with_path)
{
    auto file = std::make_unique<FileInfoCustom>();
    file->id = 0;
    file->name = genericfilesystem::get_file_name(path);
    if (with_path)
        file->path = QString::fromStdString(path.string());
    file->parent = parent;
    file->parent_id = parent->id;
    file->modification = boost::posix_time::from_time_t(status.st_mtime);
    file->size = static_cast<std::uint64_t>(status.st_size);
    return file.release();
}

FolderInfoCustom* list_folder(const fs::path& path, const std::string& text, FolderInfoCustom* parent,
                              const listing_rules& rules);

// One entry of a listed folder, from one lstat (and one stat for a link):
// files and folders are added, links to folders skipped (they may lead to
// an ancestor or out of the tree), links to files taken as their target.
void add_entry(const fs::path& entry, FolderInfoCustom* node, const listing_rules& rules)
{
    listing_filter& filter = rules.filter;
    const std::string entry_text = entry.string();
    struct stat status
    {
    };
    // An entry can vanish between the reading of the folder and this call; it is then logged and
    // skipped, and the listing goes on.
    if (::lstat(entry.c_str(), &status) != 0) {
        gfs_log::path_access_error(entry_text,
                                   "Impossible de rcuperer les informations du path car il n'existe pas");
        return;
    }
    // lstat described the link itself, so stat overwrites the status with the target's. A dangling
    // link fails here and is skipped like a vanished entry.
    if (S_ISLNK(status.st_mode)) {
        if (::stat(entry.c_str(), &status) != 0) {
            gfs_log::path_access_error(entry_text,
                                       "Impossible de rcuperer les informations du path car il n'existe pas");
            return;
        }
        if (S_ISDIR(status.st_mode))
            return;
    }
    // Tested after links are resolved and before the ignore rules: a socket with such a name is
    // passed over without a report, but an entry the filter would have ignored is still reported.
    if ((S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) &&
        !utf8text::is_valid(entry.filename().string())) {
        // Its name would be spelled anew (U+FFFD) in the tree, and two such
        // names would become one.
        filter.refused_name(entry_text);
        return;
    }
    if (S_ISREG(status.st_mode)) {
        if (!filter.is_ignored_file_for_upload(entry_text, false))
            node->files.push_back(make_file(entry, node, status, rules.with_paths));
        return;
    }
    if (!S_ISDIR(status.st_mode))
        return; // sockets, pipes and devices are not synchronised
    // The folder rule gets the path through make_preferred_path, as list() does for the root; the
    // file rule above gets the entry's text unchanged.
    if (filter.is_ignored_folder_for_upload(genericfilesystem::make_preferred_path(entry_text))) {
        gfs_log::error("[API] fona=" + entry_text + " Folder is ignored for upload");
        return;
    }
    // Null means that the subfolder could not be listed. It is left out and its siblings are still
    // visited.
    if (FolderInfoCustom* child = list_folder(entry, entry_text, node, rules))
        node->folders.push_back(child);
}

FolderInfoCustom* list_folder(const fs::path& path, const std::string& text, FolderInfoCustom* parent,
                              const listing_rules& rules)
{
    // Held by the unique_ptr until the end, so that the early returns free the node; release()
    // hands it to the caller.
    auto node = std::make_unique<FolderInfoCustom>();
    node->id = 0;
    node->name = genericfilesystem::get_file_name(path);
    if (rules.with_paths)
        node->path = QString::fromStdString(text);
    node->parent = parent;
    if (parent)
        node->parent_id = parent->id;

    // The names are collected before any entry is visited, so the directory handle is closed
    // before the recursion starts. Visiting inside the iterator loop would keep one handle open
    // for each level of depth.
    std::vector<fs::path> entries;
    try {
        for (fs::directory_iterator it(path), end; it != end; ++it)
            entries.push_back(it->path());
    } catch (const std::exception& e) {
        gfs_log::error(
            gfs_log::text("TV2_LOCAL_LISTING_ERROR", std::string("API"), text, std::string(e.what())));
        return nullptr;
    }
    // An exception from one entry gives up this whole folder. One thrown inside a subfolder's
    // listing is caught by that nested call and comes back as null.
    try {
        for (const fs::path& entry : entries)
            add_entry(entry, node.get(), rules);
    } catch (const std::exception& e) {
        gfs_log::error(
            gfs_log::text("TV2_LOCAL_LISTING_ERROR", std::string("API"), text, std::string(e.what())));
        return nullptr;
    }
    // Gives back the spare capacity left by push_back, as the tree may be kept for long.
    node->files.shrink_to_fit();
    node->folders.shrink_to_fit();
    return node.release();
}

} // namespace

serviceslot<listing_filter>& listing_filter_slot()
{
    static serviceslot<listing_filter> slot;
    return slot;
}

FolderInfoCustom* local_listing::get_folder_infos(const std::string& path)
{
    return get_path_infos(path, nullptr);
}

FolderInfoCustom* local_listing::get_folder_names(const std::string& path)
{
    return list(path, nullptr, false);
}

FolderInfoCustom* local_listing::get_path_infos(const std::string& text, FolderInfoCustom* parent)
{
    return list(text, parent, true);
}

FolderInfoCustom* local_listing::list(const std::string& text, FolderInfoCustom* parent, bool with_paths)
{
    const fs::path path = conversions::utf8_to_path(text);
    bool error = false;
    // A failed check counts as a refusal too: the folder must be known to exist, and below to be a
    // directory, before it is opened.
    if (!genericfilesystem::exists(path, &error) || error) {
        gfs_log::error(gfs_log::text("TV2_FOLDER_NOT_FOUND", text));
        return nullptr;
    }
    if (!genericfilesystem::is_directory(path, &error) || error) {
        gfs_log::error(gfs_log::text("TV2_INVALID_FOLDER", text));
        return nullptr;
    }
    // This local pointer keeps the filter alive during the walk, even if another one is installed
    // meanwhile.
    const std::shared_ptr<listing_filter> rules = filter();
    if (rules->is_ignored_folder_for_upload(genericfilesystem::make_preferred_path(text))) {
        gfs_log::error("[API] fona=" + text + " Folder is ignored for upload");
        return nullptr;
    }
    return list_folder(path, text, parent, listing_rules{*rules, with_paths});
}

// Goes one way and by names only; sizes and dates are not looked at. With {a} first and {a, b}
// second it returns true, swapped it returns false, so equal name sets need both calls. Files are
// matched with files and folders with folders, the latter recursively.
bool local_listing::compare_listings(const FolderInfoCustom* first, const FolderInfoCustom* second)
{
    // Two null trees count as equal, a single null does not.
    if (!first || !second)
        return first == second;
    for (const FileInfoCustom* file : first->files) {
        bool found = false;
        for (const FileInfoCustom* other : second->files) {
            if (other->name == file->name) {
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    for (const FolderInfoCustom* folder : first->folders) {
        const FolderInfoCustom* match = nullptr;
        for (const FolderInfoCustom* other : second->folders) {
            if (other->name == folder->name) {
                match = other;
                break;
            }
        }
        if (!match || !compare_listings(folder, match))
            return false;
    }
    return true;
}
