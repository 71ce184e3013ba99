#pragma once

#include <QString>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

// What the folder cache's file tables answered last for files' guids, so
// that a guid asked for each file handled costs no read each. Two answers
// are kept, both for one opening of the reading connection: the largest
// file id the tables may hold (a new file above it has no row), and the
// guids of the files read together with the one asked for (the files
// handled next, as a first synchronisation's files, which the stored tree
// holds). Rows queued through the facade raise the bound and drop the
// queued file's guid before they can be written; every other write of file
// rows forgets everything.
class file_guid_memo
{
public:
    struct stamp_t
    {
        std::uint64_t forgets = 0;
        std::uint64_t raises = 0;
    };
    struct answer
    {
        long long id = 0;
        int task = 0;
        QString guid;
    };

    // Stamp taken before a read of the tables: what it read is kept only
    // when nothing was forgotten (nor, for guids, queued) since.
    stamp_t stamp() const;
    bool bound(std::uint64_t opening, long long& largest) const;
    void keep_bound(stamp_t since, std::uint64_t opening, long long largest);
    bool find(std::uint64_t opening, int task, long long id, QString& guid) const;
    void keep(stamp_t since, std::uint64_t opening, std::vector<answer> const& answers);
    // A row of that id may be written from now on.
    void raise(long long id);
    // Rows of any id may have been written.
    void forget();

    static constexpr long long NO_ROW = std::numeric_limits<long long>::min();

private:
    // Called under the mutex: answers of another opening go.
    void open(std::uint64_t opening);

    // Kept guids at most: each file is asked for once or twice, then rarely again.
    static constexpr std::size_t LIMIT = 4096;

    mutable std::mutex mutex_;
    stamp_t stamp_;
    std::uint64_t opening_ = 0;
    bool bound_known_ = false;
    long long read_ = NO_ROW;
    // Ids queued for writing, whatever the opening: a bound read before
    // their commit still covers them.
    long long raised_ = NO_ROW;
    // By file id, then task.
    std::map<std::pair<long long, int>, QString> guids_;
};
