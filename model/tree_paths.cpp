/*
 * Turns a local path into the names below a base directory, follows such names down the folder
 * tree, and builds a node's full path again from the base and its place in the tree. One way of
 * splitting first checks that the path lies inside the base, the other goes by the texts alone.
 * When names are compared, only the stored one is normalised, so the key must already be in NFC.
 */
#include "model/tree_paths.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/path_shortcuts.h"
#include "model/FolderInfoCustom.h"
#include "model/foldersmanip.h"

namespace tree_paths {

namespace {

// same_name with the key's ASCII test made once for a whole folder's entries.
bool same_name_as(const std::string& stored, const std::string& nfc_key, bool ascii_key)
{
    // Equal bytes settle the usual case without normalising. Otherwise a stored "e" followed by a
    // combining acute accent still matches the key "é".
    return stored == nfc_key || other_form_of(stored, nfc_key, ascii_key);
}

// The names of a path that lies within base, below it.
std::vector<std::string> names_below(const std::string& base, const std::string& path)
{
    const std::string relative = genericfilesystem::remove_base_from_absolute_path(base, path);
    std::vector<std::string> components;
    std::string::size_type start = 0;
    while (start < relative.size()) {
        std::string::size_type end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        // Empty pieces from leading, doubled or trailing slashes are dropped: "/a//b/" gives "a"
        // and "b".
        if (end > start)
            components.push_back(relative.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

} // namespace

bool is_ascii(const std::string& text)
{
    // The loop variable is unsigned on purpose: where char is signed, bytes from 0x80 up would be
    // negative and pass the test. An empty text counts as ASCII.
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

bool normal_form_is(const std::string& stored, const std::string& key)
{
    return conversions::utf8_to_utf8formc(stored) == key;
}

std::optional<std::vector<std::string>> components_below(const std::string& base, const std::string& path)
{
    // An outside path with as many components as the base is no path of the task.
    if (!genericfilesystem::is_sub_path(base, path, true))
        return std::nullopt;
    // Reached only once the path is known to be inside base, which names_below takes for granted.
    return names_below(base, path);
}

std::optional<std::vector<std::string>> lexical_components_below(const std::string& base,
                                                                 const std::string& path)
{
    std::vector<std::string> below;
    if (!path_shortcuts::names_within(base, path, below))
        return std::nullopt;
    return below;
}

bool same_name(const std::string& stored, const std::string& nfc_key)
{
    return same_name_as(stored, nfc_key, is_ascii(nfc_key));
}

FolderInfoCustom* sub_folder(const FolderInfoCustom* folder, const std::string& nfc_key)
{
    return folder->folders.named(nfc_key);
}

FileInfoCustom* file(const FolderInfoCustom* folder, const std::string& nfc_key)
{
    return folder->files.named(nfc_key);
}

FolderInfoCustom* parent_of_last(FolderInfoCustom* root, const std::vector<std::string>& components)
{
    FolderInfoCustom* current = root;
    // For {a, b, c} this enters a, then b, and leaves c to the caller; a single component returns
    // root itself. Writing i + 1 < size() avoids the wrap of size() - 1 at zero. A miss makes
    // current null, which ends the loop.
    for (std::size_t i = 0; current != nullptr && i + 1 < components.size(); ++i)
        current = sub_folder(current, components[i]);
    return current;
}

std::string root_path(const std::string& base_directory)
{
    // The same two conversions as in absolute_path, so the root's path and its nodes' paths come
    // out in one form.
    return conversions::preferred_path_to_utf8(conversions::utf8_to_path(base_directory));
}

std::string absolute_path(const std::string& base_directory, const FolderInfoCustom* folder)
{
    // The two parts are joined as plain text, with no separator added here, before the conversion.
    return conversions::preferred_path_to_utf8(
        conversions::utf8_to_path(base_directory + foldersmanip::get_folder_absolute_path(folder, 1)));
}

std::string absolute_path(const std::string& base_directory, const FileInfoCustom* file)
{
    return conversions::preferred_path_to_utf8(
        conversions::utf8_to_path(base_directory + foldersmanip::get_file_absolute_path(file, 1)));
}

} // namespace tree_paths
