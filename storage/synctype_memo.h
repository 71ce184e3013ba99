#pragma once

#include "model/FolderInfoCustom.h"

#include <QFlags>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

// The folders' sync types the folder cache answered last, so that a folder
// asked again for every file it receives is answered without a statement.
// The facade is the file's only writer while it lives: each of its writes
// that may change a folder's row forgets that folder (or every folder), and
// the answers belong to one opening of the reading connection, so a file
// replaced or deleted under it is read afresh.
class synctype_memo
{
public:
    using types = QFlags<FolderInfoCustom::SyncType>;

    // Stamp taken before a read of the file: its answer is kept only when no
    // write forgot anything since.
    std::uint64_t stamp() const;
    // The type kept for the folder from that opening of the connection.
    bool find(std::uint64_t opening, int task, long long folder, types& type) const;
    void keep(std::uint64_t since, std::uint64_t opening, int task, long long folder, types type);
    void forget(int task, long long folder);
    void forget_all();

private:
    // Kept folders at most: a first synchronisation of a large tree reads each
    // folder's type for its own files, then rarely again.
    static constexpr std::size_t LIMIT = 4096;

    mutable std::mutex mutex_;
    std::uint64_t stamp_ = 0;
    std::uint64_t opening_ = 0;
    std::map<std::pair<int, long long>, types> types_;
};
