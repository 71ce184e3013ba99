// The task-start comparison on a large folder (200,000 files in 20,000
// folders by default, one of them holding 20,000 files): the disk listing
// into a tree plus the comparison with the cached tree, and the events of a
// new folder of 10,000 files. Each is set against a bare recursive lstat walk
// of the same folders in the same run.
// Usage: taskstart_bench [folders] [files] [big-folder files] [new-folder files] [rounds]
#include "MiscClasses/appfilesystem.h"
#include "bench/bench_home.h"
#include "engine/EventManager.h"
#include "engine/cache_compare.h"
#include "model/FolderInfoCustom.h"
#include "model/local_listing.h"
#include "model/tree_copy.h"

#include <QCoreApplication>
#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives wall time, not CPU time; a step hands its results back through the variables it captures.
double seconds(const std::function<void()>& step)
{
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void touch(const std::string& path)
{
    // Without O_TRUNC or O_EXCL an existing file is opened as it is. A file that cannot be opened
    // is skipped without a message.
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) {
        (void)::write(fd, "x", 1);
        ::close(fd);
    }
}

// The peer: every entry read from its folder and lstat'ed, folders entered.
std::size_t lstat_walk(const std::string& folder, std::size_t& listings)
{
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened adds neither entries nor a listing.
    if (dir == nullptr)
        return 0;
    // Counts the folders opened, the starting one included. The counter is only ever added to, so
    // the caller sets it to zero.
    ++listings;
    std::size_t entries = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        struct stat st = {};
        // lstat does not follow links: a link to a folder counts as an entry but is not entered,
        // so the walk cannot loop through one. An entry that has gone since readdir is left out.
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        ++entries;
        if (S_ISDIR(st.st_mode))
            entries += lstat_walk(path, listings);
    }
    ::closedir(dir);
    return entries;
}

// folders below the root, files spread over them, one folder holding `big`.
void build_tree(const std::string& root, long folders, long files, long big)
{
    ::mkdir(root.c_str(), 0755);
    // The first 100 folders lie directly below the root and each later one below folder i % 100,
    // so folder-250 goes into folder-50. The parent is always made before its children, and the
    // tree is two levels deep.
    const long branches = 100;
    std::vector<std::string> paths;
    for (long i = 0; i < folders; ++i) {
        const std::string parent = i < branches ? root : paths[static_cast<std::size_t>(i % branches)];
        paths.push_back(parent + "/folder-" + std::to_string(i));
        ::mkdir(paths.back().c_str(), 0755);
    }
    // The big folder is folder-0, which is itself a branch and so also holds sub-folders when
    // there are more than 100 folders.
    for (long f = 0; f < big; ++f)
        touch(paths.front() + "/big-" + std::to_string(f) + ".dat");
    // By default 180,000 files remain for folders 1 to 19,999, dealt out in turn: file 0 and file
    // 19,999 both go to folder-1. Folder-0 is passed over so that it keeps exactly big files. This
    // needs at least two folders whenever files remain; if big exceeds files, the loop does not
    // run.
    const long rest = files - big;
    for (long f = 0; f < rest; ++f)
        touch(paths[static_cast<std::size_t>(1 + f % (folders - 1))] + "/file-" + std::to_string(f) + ".dat");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The arguments are positional, so giving a later one means giving all those before it.
    const long folders = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20000;
    const long files = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 200000;
    const long big = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 20000;
    const long fresh = argc > 4 ? std::strtol(argv[4], nullptr, 10) : 10000;
    const int rounds = argc > 5 ? std::atoi(argv[5]) : 3;

    const std::string home = make_bench_home("taskstart-bench");
    if (home.empty())
        return 1;
    const std::string task = home + "/task";
    const double built = seconds([&] { build_tree(task, folders, files, big); });
    // Lies beside the task folder, not inside it, so neither walk sees the other's files.
    const std::string newRoot = home + "/newroot";
    ::mkdir(newRoot.c_str(), 0755);
    ::mkdir((newRoot + "/fresh").c_str(), 0755);
    // One entry more than the fresh files: 10,001 in the folder by default.
    touch(newRoot + "/fresh/.4294967297.bcd_cache");
    for (long f = 0; f < fresh; ++f)
        touch(newRoot + "/fresh/new-" + std::to_string(f) + ".dat");
    std::printf(
        "tree: %ld folders, %ld files (one folder of %ld), built in %.1f s; new folder of %ld files\n",
        folders, files, big, built, fresh);

    // The cache as the last run left it: the same tree.
    std::unique_ptr<FolderInfoCustom> cached(local_listing::get_folder_infos(task));
    if (!cached)
        return 1;
    // One manager serves the comparers of all rounds and must outlive them, since they are given
    // its address.
    EventManager manager{engine_neighbours{}};

    // Each time keeps its smallest value over the rounds; 1e9 seconds is only a start that the
    // first round replaces.
    double walk = 1e9, list = 1e9, compare = 1e9, freshWalk = 1e9, freshList = 1e9, freshEvents = 1e9;
    std::size_t walked = 0, walkListings = 0, events = 0, freshCount = 0, freshListings = 0,
                freshWalkListings = 0;
    for (int round = 0; round < rounds; ++round) {
        walk = std::min(walk, seconds([&] {
                            // Set to zero inside the step because lstat_walk adds to it; otherwise
                            // three rounds would report three times the listings.
                            walkListings = 0;
                            walked = lstat_walk(task, walkListings);
                        }));
        std::unique_ptr<FolderInfoCustom> current;
        // current is new and empty in each round, so no older tree is freed inside the timing;
        // this one is freed when the round ends, outside every timer.
        list = std::min(list, seconds([&] { current.reset(local_listing::get_folder_infos(task)); }));
        current->name.clear();
        compare = std::min(compare, seconds([&] {
                               // The comparer is built anew each round, and its construction
                               // counts towards the comparison time.
                               cache_compare comparer(1, task, false, &manager);
                               events = static_cast<std::size_t>(
                                   comparer.compareLocalCache(cached.get(), current.get(), "").size());
                           }));

        freshWalk = std::min(freshWalk, seconds([&] {
                                 freshWalkListings = 0;
                                 lstat_walk(newRoot, freshWalkListings);
                             }));
        std::unique_ptr<FolderInfoCustom> listed;
        freshList =
            std::min(freshList, seconds([&] { listed.reset(local_listing::get_folder_infos(newRoot)); }));
        freshEvents = std::min(freshEvents, seconds([&] {
                                   // Compared with an empty tree, so everything listed below
                                   // newRoot has no cached counterpart.
                                   FolderInfoCustom empty;
                                   cache_compare comparer(1, newRoot, false, &manager);
                                   freshCount = static_cast<std::size_t>(
                                       comparer.compareLocalCache(&empty, listed.get(), "").size());
                                   // Has to be read here, as the comparer is gone once the step
                                   // returns.
                                   freshListings = comparer.directory_listings();
                               }));
        // The manager lives on from round to round, so its record of added files is emptied here,
        // after the timed steps, before the next round compares the same files again.
        manager.clearFileAddedCache();
    }

    // The times are the best of the rounds, while the counts are those of the last round.
    std::printf("peer lstat walk of the tree:  %.3f s (%zu entries, %zu listings)\n", walk, walked,
                walkListings);
    std::printf("task-start listing:           %.3f s\n", list);
    std::printf("task-start comparison:        %.3f s (%zu events)\n", compare, events);
    // Adds two separate minimums, which may come from different rounds. A listing of 0.3 s and a
    // comparison of 0.1 s against a walk of 0.2 s print as 2.00.
    std::printf("listing + comparison:         %.3f s = %.2f x the walk\n", list + compare,
                (list + compare) / walk);
    std::printf("peer lstat walk, new folder:  %.3f s (%zu listings)\n", freshWalk, freshWalkListings);
    std::printf("new-folder listing:           %.3f s\n", freshList);
    std::printf("new-folder events:            %.3f s (%zu events, %zu marker listings) = %.2f x the walk\n",
                freshEvents, freshCount, freshListings, freshEvents / freshWalk);
    // The line before sets only the events against the walk; this one includes the listing they
    // depend on.
    std::printf("listing + events:             %.3f s = %.2f x the walk\n", freshList + freshEvents,
                (freshList + freshEvents) / freshWalk);
    // Taking the error here keeps a failed removal from throwing after the figures are printed.
    boost::system::error_code ec;
    boost::filesystem::remove_all(home, ec);
    return 0;
}
