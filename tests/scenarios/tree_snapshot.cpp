/*
 * Flattens three kinds of tree (a disk folder, a platform folder, a cached folder) into one sorted
 * map type, so that two sides compare with a plain ==. Each snapshot function passes an empty map
 * to a recursive walker, which carries the path prefix down and adds an entry per node. Disk and
 * platform entries hold digests, cache entries only the word "file", so a digest snapshot must
 * pass through names_of before it meets a cached one. When two maps are unequal, difference tells
 * where.
 */
#include "tests/scenarios/tree_snapshot.h"

#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"

#include <QCryptographicHash>
#include <QFile>
#include <filesystem>
#include <sstream>

namespace scenariotest {

std::string file_md5(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    // A file that cannot be opened keeps its entry, with a word that equals no MD5 digest.
    if (!file.open(QIODevice::ReadOnly))
        return "unreadable";
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    return hash.result().toHex().toStdString();
}

namespace {

void walk_disk(const std::filesystem::path& folder, const std::string& prefix, tree_snapshot& out)
{
    std::error_code error;
    // With the error code, a folder that cannot be opened gives the end iterator, hence no
    // entries, instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        const std::string rel = prefix + name;
        // Must come before is_directory, which follows links and would make the walk descend into
        // a linked folder.
        if (entry.is_symlink())
            out[rel] = "link";
        else if (entry.is_directory()) {
            // The folder gets its own entry, so an empty one still shows in the comparison.
            out[rel] = folder_mark;
            walk_disk(entry.path(), rel + "/", out);
        } else
            out[rel] = file_md5(entry.path().string());
    }
}

void walk_platform(const ruvedtest::PlatformTree& tree, std::uint64_t folder, const std::string& prefix,
                   tree_snapshot& out)
{
    for (const ruvedtest::PlatformNode& node : tree.children(folder)) {
        const std::string rel = prefix + node.name;
        if (node.folder) {
            out[rel] = folder_mark;
            walk_platform(tree, node.id, rel + "/", out);
        } else
            out[rel] = node.md5();
    }
}

} // namespace

tree_snapshot disk_snapshot(const std::string& root)
{
    tree_snapshot out;
    walk_disk(root, "", out);
    return out;
}

tree_snapshot platform_snapshot(const ruvedtest::PlatformTree& tree, std::uint64_t root)
{
    tree_snapshot out;
    walk_platform(tree, root, "", out);
    return out;
}

tree_snapshot names_of(const tree_snapshot& tree)
{
    tree_snapshot out;
    // A "link" entry also becomes "file" here.
    for (const auto& entry : tree)
        out[entry.first] = entry.second == folder_mark ? folder_mark : "file";
    return out;
}

std::string difference(const tree_snapshot& left, const tree_snapshot& right)
{
    std::ostringstream out;
    for (const auto& entry : left) {
        const auto other = right.find(entry.first);
        if (other == right.end())
            out << "  only left:  " << entry.first << " " << entry.second << "\n";
        else if (other->second != entry.second)
            out << "  differs:    " << entry.first << " " << entry.second << " / " << other->second << "\n";
    }
    // The first pass has already reported shared paths that differ, so only paths missing on the
    // left remain. Equal trees give an empty string.
    for (const auto& entry : right)
        if (left.find(entry.first) == left.end())
            out << "  only right: " << entry.first << " " << entry.second << "\n";
    return out.str();
}

namespace {

void walk_cache(const FolderInfoCustom& folder, const std::string& prefix, tree_snapshot& out)
{
    for (const FolderInfoCustom* sub : folder.folders) {
        const std::string rel = prefix + sub->name;
        out[rel] = folder_mark;
        walk_cache(*sub, rel + "/", out);
    }
    for (const FileInfoCustom* file : folder.files)
        out[prefix + file->name] = "file";
}

} // namespace

tree_snapshot cache_snapshot(const FolderInfoCustom& folder)
{
    tree_snapshot out;
    walk_cache(folder, "", out);
    return out;
}

} // namespace scenariotest
