#pragma once

#include <optional>
#include <string>
#include <vector>

class FolderInfoCustom;
class FileInfoCustom;

// Mapping of local paths onto a task's trees. Names are compared in NFC
// (a stored name from the disk may be in another form), byte for byte and
// case-sensitively.
namespace tree_paths {

// The NFC components of path below base, after "." and ".." are resolved;
// empty for base itself; nothing when path does not lie inside base.
std::optional<std::vector<std::string>> components_below(const std::string& base, const std::string& path);
// The same from the texts alone: a path through a link that leads out of
// base still gets its components. Only for answers about the trees; a disk
// action on the path takes the full check at its moment.
std::optional<std::vector<std::string>> lexical_components_below(const std::string& base,
                                                                 const std::string& path);

// True when the stored name equals the NFC key.
bool same_name(const std::string& stored, const std::string& nfc_key);

bool is_ascii(const std::string& text);
// True when the NFC form of the stored name is key.
bool normal_form_is(const std::string& stored, const std::string& key);
// True when the stored name differs from key but its NFC form is key;
// ascii_key is is_ascii(key), taken once for a whole folder's entries.
// Inline: scans over a folder's entries call it for each of them.
inline bool other_form_of(const std::string& stored, const std::string& key, bool ascii_key)
{
    if (ascii_key) {
        // The few characters whose normal form is ASCII take two bytes or
        // more, and normalising keeps every other non-ASCII character: a
        // stored name that reaches an ASCII key is longer than it. This spares
        // the scan over a folder's entries a pass over each of their names.
        if (stored.size() <= key.size() || is_ascii(stored))
            return false;
    }
    return stored != key && normal_form_is(stored, key);
}

FolderInfoCustom* sub_folder(const FolderInfoCustom* folder, const std::string& nfc_key);
FileInfoCustom* file(const FolderInfoCustom* folder, const std::string& nfc_key);

// The folder reached through every component but the last; null on a miss.
// components must not be empty.
FolderInfoCustom* parent_of_last(FolderInfoCustom* root, const std::vector<std::string>& components);

// The local root's own path: absolute_path of a root, without its node.
std::string root_path(const std::string& base_directory);
// base_directory followed by the node's path below its root, native form, NFC.
std::string absolute_path(const std::string& base_directory, const FolderInfoCustom* folder);
std::string absolute_path(const std::string& base_directory, const FileInfoCustom* file);

} // namespace tree_paths
