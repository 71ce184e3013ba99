/*
 * Resolves a slash-separated path to the cached folder ids it names, and supplies the table names,
 * dates and parameter markers from which the cache's SQL is built. The local flag picks the Local
 * or Remote table, and both are queried with the same columns. split_path yields the components
 * that walk_folders follows down from root_id, one level at a time and within a single task.
 */
#include "storage/folderscache_common.h"

#include "storage/databaseframe.h"
#include "storage/folderscache_statement.h"

#include <algorithm>

#include <QDateTime>

namespace folderscache_detail {

const char* folders_table(bool local)
{
    return local ? "LocalFolders" : "RemoteFolders";
}

const char* files_table(bool local)
{
    return local ? "LocalFiles" : "RemoteFiles";
}

long long now_ms()
{
    return QDateTime::currentMSecsSinceEpoch();
}

long long creation_ms(const QDateTime& creation)
{
    return creation.isValid() ? creation.toMSecsSinceEpoch() : now_ms();
}

std::string markers(int n)
{
    // Clamping keeps a negative n from wrapping to a huge std::size_t: -1 asks for zero markers.
    return databaseframe::markers(static_cast<std::size_t>(std::max(n, 0)), "?", ",");
}

std::vector<std::string> split_path(const QString& relativePath)
{
    std::vector<std::string> components;
    if (relativePath.isEmpty()) {
        return components;
    }
    const QStringList parts = relativePath.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    components.reserve(static_cast<std::size_t>(parts.size()));
    for (const QString& part : parts) {
        components.push_back(part.toStdString());
    }
    return components;
}

std::vector<long long> walk_folders(sqlite3* db, int task_id, bool local,
                                    const std::vector<std::string>& components, bool& ok)
{
    ok = true;
    std::vector<long long> level;
    {
        folderscache_statement root(db, std::string("SELECT id FROM ") + folders_table(local) +
                                            " WHERE id=? AND task_id=?");
        if (!root.ok()) {
            ok = false;
            return level;
        }
        root.bind(1, root_id).bind(2, static_cast<long long>(task_id));
        if (root.next_row()) {
            level.push_back(root.int64(0));
        }
    }
    if (level.empty() || components.empty()) {
        return level;
    }
    // Names compare byte for byte: no case folding, no wildcard.
    folderscache_statement child(db, std::string("SELECT id FROM ") + folders_table(local) +
                                         " WHERE parent_id=? AND task_id=? AND name=?");
    if (!child.ok()) {
        ok = false;
        return {};
    }
    // level holds all folders matching so far, since several rows may share a parent and a name.
    // For A/B it goes from {-1} to the ids named A, then to the ids named B under any of those.
    for (const std::string& name : components) {
        std::vector<long long> next;
        // An empty component, as in A//B, ends the walk without a match while ok stays true.
        if (name.empty()) {
            return next;
        }
        for (const long long parent : level) {
            child.reset();
            child.bind(1, parent).bind(2, static_cast<long long>(task_id)).bind(3, name);
            while (child.next_row()) {
                next.push_back(child.int64(0));
            }
        }
        level.swap(next);
        if (level.empty()) {
            break;
        }
    }
    return level;
}

} // namespace folderscache_detail
