#pragma once

// Helpers shared by the folder-cache operations (not part of their interface).

#include <QDateTime>
#include <QString>

#include <sqlite3.h>

#include <string>
#include <vector>

namespace folderscache_detail {

constexpr long long root_id = -1;
// Ids per statement when a list is cut into chunks: well below SQLite's
// limits on expression depth and bound variables.
constexpr int id_chunk = 500;

const char* folders_table(bool local);
const char* files_table(bool local);

long long now_ms();
// The creation stored for a node: its own date when it has one, else now.
long long creation_ms(const QDateTime& creation);

// "?,?,?" with n markers.
std::string markers(int n);

// Components of a relative path ("A/B/c" -> A, B, c). Empty components are
// kept and then match no row.
std::vector<std::string> split_path(const QString& relativePath);

// Ids of the folders whose chain of names from the task's root equals
// components; the root itself for no component. Empty when nothing matches.
// ok is false when a statement could not be prepared.
std::vector<long long> walk_folders(sqlite3* db, int task_id, bool local,
                                    const std::vector<std::string>& components, bool& ok);

} // namespace folderscache_detail
