/*
 * Creates, deletes, moves and copies items on disk, and empties folders. The destructive calls
 * first reject dangerous targets with refused_target; creating, deleting, moving and copying then
 * open tmp_rights_change scopes on the folders involved, so a protected folder is writable during
 * the work and gets its rights back on return. Most string overloads convert their text and call
 * the path version. Failures come back as false, usually with a log line, to which a rights
 * diagnosis is added when the server asked for rights. Emptying a folder builds on delete and
 * move: what cannot be deleted is moved to the temp folder.
 */
#include "MiscClasses/genericfilesystem.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/folderrights.h"
#include "MiscClasses/genericfilesystem_log.h"
#include "MiscClasses/macoswrapper.h"
#include "MiscClasses/miscmethods.h"
#include "platform/atomic_file.h"
#include "platform/file_move.h"

#include <boost/filesystem.hpp>

namespace fs = boost::filesystem;
using brinx::ntfs::tmp_rights_change;

namespace {

// The error value after which the rights of the folders are examined.
constexpr int rights_error_value = 5;

// "<path> --- W1M0D1": the rights of `rights_of`, reported under `shown`.
std::string rights_report(const std::string& shown, const std::string& rights_of)
{
    bool write = false, modify = false, del = false;
    brinx::ntfs::get_fs_rights(rights_of, write, modify, del);
    return shown + " --- W" + (write ? "1" : "0") + "M" + (modify ? "1" : "0") + "D" + (del ? "1" : "0");
}

// Appends the rights report and asks for a repair when a right is missing.
void diagnose_rights(std::string& text, const std::string& shown, const std::string& rights_of,
                     const std::string& repair)
{
    // A failure of the reading or of the repair becomes a note in the text, so the error being
    // reported still reaches the log.
    try {
        bool write = false, modify = false, del = false;
        brinx::ntfs::get_fs_rights(rights_of, write, modify, del);
        text += rights_report(shown, rights_of);
        if (!write || !modify || !del)
            brinx::ntfs::solve_womodo(repair);
    } catch (const std::exception&) {
        text += " Erreur en checkant les droits";
    }
}

std::string random_name()
{
    static const std::string alphabet = genericfilesystem::random_name_alphabet;
    return miscmethods::generate_random_string(13, 13, &alphabet);
}

// "x/.", "x/.." and "/" name a folder above the one meant: refused as
// targets of the destructive helpers.
bool refused_target(const fs::path& path, const char* operation)
{
    // For "a/b/../" the trailing slash is trimmed, the last slash is found at index 3 and the last
    // name is "..", so it is refused. "/" and "//" both trim to one character with an empty last
    // name, which is why the root has its own test. Empty text is refused too, and the end > 0
    // test keeps the search position from wrapping round for it.
    const std::string text = path.string();
    std::string::size_type end = text.size();
    while (end > 1 && text[end - 1] == '/')
        --end;
    const std::string::size_type slash = text.find_last_of('/', end - (end > 0 ? 1 : 0));
    const std::string last = text.substr(slash == std::string::npos ? 0 : slash + 1,
                                         end - (slash == std::string::npos ? 0 : slash + 1));
    if (!text.empty() && last != "." && last != ".." && !(end == 1 && text[0] == '/'))
        return false;
    gfs_log::error(std::string("[Mis] ") + operation + " : cible refusee \"" + text + "\"");
    return true;
}

// The random name is appended directly, so the temp folder's text has to end with "/". The item
// keeps its content and can be found there under its new name.
bool set_aside(const std::string& item)
{
    GenericFSError error = 0;
    return genericfilesystem::move(item, genericfilesystem::get_temp_folder() + random_name(), error);
}

} // namespace

bool genericfilesystem::create_directory(const fs::path& path)
{
    const std::string text = conversions::path_to_utf8(path);
    try {
        // Names ending in a dot or a space are turned down before anything on disk is touched,
        // parent rights included.
        if (!text.empty() && text.back() == '.') {
            gfs_log::info("[DBG] Le dossier ne peut etre cree en local car il termine par un caractere non "
                          "autorise (.)");
            return false;
        }
        if (!text.empty() && text.back() == ' ') {
            gfs_log::info("[DBG] Le dossier ne peut etre cree en local car il termine par un caractere non "
                          "autorise (espace)");
            return false;
        }
        const std::string parent = get_parent(path);
        // When the direct parent does not exist yet, this scope takes no part, and
        // create_directories makes the missing levels.
        const tmp_rights_change lift(parent, true, true, true);
        boost::system::error_code ec;
        fs::create_directories(path, ec);
        if (ec.value() == rights_error_value) {
            std::string reason = "create_directory() - Code 5 : ";
            if (brinx::ntfs::rights_feature_on())
                diagnose_rights(reason, parent, parent, make_preferred_path(parent));
            gfs_log::error(gfs_log::text("TV2_CREATE_DIRECTORY_ERROR", text, reason));
        } else if (ec) {
            gfs_log::error("[Mis] Erreur lors de la creation du repertoire create_directory() - Code : " +
                           std::to_string(ec.value()) + " - Message : " + ec.message());
        }
        // The answer is what the disk shows, not the error code: a folder that was already there
        // gives true.
        return is_directory(path);
    } catch (const std::exception& e) {
        gfs_log::error(gfs_log::text("TV2_CREATE_DIRECTORY_ERROR", text, std::string(e.what())));
        return false;
    }
}

bool genericfilesystem::create_directory(const std::string& text)
{
    return create_directory(conversions::utf8_to_path(text));
}

bool genericfilesystem::delete_file_or_folder(const fs::path& path, bool to_trash, bool)
{
    const std::string text = path.string();
    if (refused_target(path, "delete_file_or_folder"))
        return false;
    try {
        // Removing an entry needs write access to the folder that holds it, and emptying a folder
        // needs it on the folder itself, hence two scopes. They end in reverse order, and the
        // item's scope restores nothing once the item is gone.
        const std::string parent = get_parent(text);
        const tmp_rights_change lift_parent(parent, true, true, true);
        // Removing a link touches only the link: its target, maybe outside
        // the sync folder, keeps its rights.
        boost::system::error_code link_ec;
        const bool link = fs::is_symlink(fs::symlink_status(path, link_ec));
        // An empty path is not a folder, so for a link this scope does nothing.
        const tmp_rights_change lift_item(link ? std::string() : text, true, true, true);
        // Subfolders need their write bit back too, or their content could not be removed. An
        // exception here leads to the catch below, before anything is deleted.
        if (is_directory(path) && !link && brinx::ntfs::rights_feature_on())
            brinx::ntfs::clean_folders_rights(text);
        if (to_trash) {
            // Asked for the Trash: without one the item stays, never deleted for good.
            if (macoswrapper::move_to_trash(text))
                return true;
            gfs_log::error(gfs_log::text("TV2_DELETE_FILE_OR_FOLDER_ERROR", text,
                                         std::string("Impossible de placer dans la corbeille, element conserve")));
            return false;
        }
        boost::system::error_code ec;
        // remove_all deletes links without following them and reports no error for a missing path,
        // so deleting an absent item counts as success.
        fs::remove_all(path, ec);
        if (!ec)
            return true;
        std::string reason =
            "delete_fle_or_folder - Code " + std::to_string(ec.value()) + ": " + ec.message();
        if (ec.value() == rights_error_value && brinx::ntfs::rights_feature_on())
            diagnose_rights(reason, parent, text, make_preferred_path(parent));
        gfs_log::error(gfs_log::text("TV2_DELETE_FILE_OR_FOLDER_ERROR", text, reason));
        return false;
    } catch (const std::exception& e) {
        gfs_log::error(gfs_log::text("TV2_DELETE_FILE_OR_FOLDER_ERROR", text, std::string(e.what())));
        return false;
    }
}

bool genericfilesystem::delete_file_or_folder(const std::string& text, bool to_trash, bool flag)
{
    return delete_file_or_folder(conversions::utf8_to_path(text), to_trash, flag);
}

bool genericfilesystem::move(const fs::path& source, const fs::path& destination, GenericFSError& error)
{
    // Stays 0 even when the move fails; the returned bool is the only sign of failure.
    error = 0;
    if (refused_target(source, "move") || refused_target(destination, "move"))
        return false;
    // When both items share a parent, the two scopes share one lift, and the rights come back when
    // the last of them ends.
    const tmp_rights_change lift_source(get_parent(source), true, true, true);
    const tmp_rights_change lift_destination(get_parent(destination), true, true, true);
    // The bytes on disk: an NFD name is not its NFC twin.
    return macoswrapper::move(source.string(), destination.string());
}

bool genericfilesystem::move(const std::string& source, const std::string& destination, GenericFSError& error)
{
    return move(conversions::utf8_to_path(source), conversions::utf8_to_path(destination), error);
}

// Makes the same checks and lifts as move, but the final rename gives up on a taken destination
// instead of replacing it.
bool genericfilesystem::move_if_free(const std::string& source, const std::string& destination)
{
    const fs::path from = conversions::utf8_to_path(source);
    const fs::path to = conversions::utf8_to_path(destination);
    if (refused_target(from, "move") || refused_target(to, "move"))
        return false;
    const tmp_rights_change lift_source(get_parent(from), true, true, true);
    const tmp_rights_change lift_destination(get_parent(to), true, true, true);
    return platform::rename_if_free(source, destination);
}

bool genericfilesystem::move_with_rename(const std::string& source, const std::string& destination,
                                         const std::string& suffix, unsigned int max_attempts, bool force,
                                         bool& used_new_name)
{
    // force skips the plain move and goes straight to a new name. used_new_name is written only on
    // success, so after false it holds whatever the caller put there.
    GenericFSError error = 0;
    if (!force && move(make_preferred_path(source), make_preferred_path(destination), error)) {
        used_new_name = false;
        return true;
    }
    // Without a limit the search could run for ever: no caller asks for it.
    if (max_attempts == 0)
        return false;
    const fs::path target(destination);
    const std::string stem = target.stem().string();
    const std::string extension = target.extension().string();
    const std::string parent = target.parent_path().string();
    // For "/s/report.txt" with suffix "copy", the first candidate is "/s/report copy.txt", the
    // second "/s/report copy (2).txt". A taken name and a failed move each use up one attempt, so
    // max_attempts 2 stops there.
    for (unsigned int n = 1; n <= max_attempts; ++n) {
        std::string candidate = parent + "/" + stem + " " + suffix;
        if (n >= 2)
            candidate += " (" + std::to_string(n) + ")";
        candidate = make_preferred_path(candidate + extension);
        if (exists(candidate))
            continue;
        if (move(make_preferred_path(source), candidate, error)) {
            used_new_name = true;
            return true;
        }
    }
    return false;
}

bool genericfilesystem::copy(const fs::path& source, const fs::path& destination)
{
    if (refused_target(destination, "copy"))
        return false;
    try {
        const tmp_rights_change lift_source(get_parent(source), true, true, true);
        const tmp_rights_change lift_destination(get_parent(destination), true, true, true);
        boost::system::error_code ec;
        // Copying a file onto itself would empty it before failing: refuse
        // it with the error the copy itself reports.
        boost::system::error_code same_ec;
        // Compares the files themselves, not the path texts, so two hard links to one file also
        // count as the same. A comparison that fails does not count as a match, and the copy is
        // tried.
        if (fs::equivalent(source, destination, same_ec) && !same_ec)
            ec = boost::system::errc::make_error_code(boost::system::errc::file_exists);
        // Through a sibling and a rename: a link planted at the destination
        // is replaced, never written through.
        else if (!platform::copy_file_atomically(source.string(), destination.string()))
            ec = boost::system::error_code(errno != 0 ? errno : EIO, boost::system::system_category());
        // A failed copy has put errno in ec, or EIO when errno was 0, because a zero value would
        // pass for success at this test.
        if (!ec)
            return true;
        std::string reason =
            "genericfilesystem::copy() - Code " + std::to_string(ec.value()) + ": " + ec.message();
        if (ec.value() == rights_error_value && brinx::ntfs::rights_feature_on()) {
            const std::string target = destination.string();
            diagnose_rights(reason, get_parent(destination), target, make_preferred_path(target));
        }
        gfs_log::info("[Mis] Erreur lors de la copie du fichier :" + reason);
        return false;
    } catch (const std::exception&) {
        // An exception gives a plain false, without a log line.
        return false;
    }
}

bool genericfilesystem::copy(const std::string& source, const std::string& destination)
{
    return copy(conversions::utf8_to_path(source), conversions::utf8_to_path(destination));
}

// Tries the cheap way first when the folder itself may go: one delete of the whole tree. If that
// fails, each entry is handled alone, so one stubborn item does not keep the rest in place.
bool genericfilesystem::erase_folder_content(const std::string& folder, bool remove_folder)
{
    if (refused_target(fs::path(folder), "erase_folder_content"))
        return false;
    bool success = true;
    if (remove_folder && delete_file_or_folder(folder, false))
        return true;
    std::vector<std::string> entries;
    list_folder(folder, entries, false);
    for (const auto& entry : entries) {
        if (delete_file_or_folder(entry, false))
            continue;
        bool failed = false;
        // A link to a folder is set aside like a file: its target is not ours.
        boost::system::error_code ec;
        const bool real_folder =
            !fs::is_symlink(fs::symlink_status(entry, ec)) && is_directory(entry, &failed);
        // An entry whose type could not be read is treated like a file and moved away whole. A
        // real folder is instead emptied by recursion, which also removes the folder or sets it
        // aside.
        if (!real_folder || failed) {
            if (!set_aside(entry))
                success = false;
        } else if (!erase_folder_content(entry, true)) {
            success = false;
        }
    }
    if (!remove_folder)
        return success;
    // With its content gone the folder may now be deletable. Once it is, the result is true even
    // if an entry failed earlier.
    if (delete_file_or_folder(folder, false))
        return true;
    // set_aside stands first so that the folder is moved away even when success is already false;
    // the earlier failure still decides the result.
    return set_aside(folder) && success;
}

bool genericfilesystem::customize_folder_icon(const std::string& folder, const std::string& icon, int,
                                              const std::string&)
{
    if (!exists(folder))
        return false;
    // A failed type test also gives false, so the icon is applied only to a confirmed folder. The
    // index and name arguments are ignored.
    bool failed = false;
    if (!is_directory(folder, &failed) || failed)
        return false;
    return macoswrapper::customize_folder_icon(folder, icon);
}

bool genericfilesystem::create_shortcut(const std::string& link, const std::string& target,
                                        const std::string&, const std::string&, int)
{
    // The order is swapped on purpose: create_symlink takes the target first, then the link.
    // Description, arguments and show have no use for a symbolic link.
    return macoswrapper::create_symlink(target, link);
}

std::string genericfilesystem::resolve_shortcut(const std::string&)
{
    return std::string();
}

// Gives false and leaves icon and index as the caller set them.
bool genericfilesystem::get_shortcut_icon(const std::string&, std::string&, int&)
{
    return false;
}

bool genericfilesystem::change_shortcut_icon(const std::string&, const std::string&, int)
{
    return false;
}
