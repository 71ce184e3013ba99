// Times the lookups of the task folder caches on a large tree: 200,450 files
// in 20,045 folders, depth 8. Each figure is the p50 and p99 of single calls
// through folders_manager (mutex, walk or index, copy of the answer):
// lookups by path, by id on a still tree and interleaved with changes (one
// change per 10 lookups: folder moves and renames, file removals), and by
// content hash; each beside the whole-tree search it replaces, measured on
// the same tree in the same run. Contents are distinct but for one file in a
// hundred, which shares its hash with another.
//
//   tree_lookup_bench [lookups]

#include "MiscClasses/logger.h"
#include "model/folders_manager.h"
#include "model/foldersmanip.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <list>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

struct sample_set
{
    std::vector<double> micros;
    void add(clock_type::time_point start)
    {
        micros.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - start).count());
    }
    double percentile(double p)
    {
        std::sort(micros.begin(), micros.end());
        const std::size_t at = std::min(micros.size() - 1, static_cast<std::size_t>(p * micros.size()));
        return micros[at];
    }
};

struct file_entry
{
    long long id;
    std::string path;
};

const std::string base = "/home/user/Ruved";
// Sub-folders per folder at each depth: 20,045 folders below the root, depth 8.
const int fan_out[] = {5, 3, 3, 3, 3, 3, 3, 4};
const int files_per_folder = 10;

std::string hash_of(long long file_id)
{
    // One file in a hundred holds the content of the one before it.
    const long long content = file_id % 100 == 0 ? file_id - 1 : file_id;
    char text[33];
    std::snprintf(text, sizeof text, "%032llx", content * 2654435761LL);
    return text;
}

void collect_hash(const FolderInfoCustom* folder, const std::string& hash,
                  std::list<const FileInfoCustom*>& out)
{
    for (const FileInfoCustom* file : folder->files)
        if (file->hash == hash)
            out.push_back(file);
    for (const FolderInfoCustom* child : folder->folders)
        collect_hash(child, hash, out);
}

void fill(FolderInfoCustom* folder, int depth, const std::string& path, long long& next_folder,
          long long& next_file, std::vector<file_entry>& files, std::vector<long long>& folder_ids)
{
    for (int i = 0; i < files_per_folder; ++i) {
        auto* file = new FileInfoCustom();
        file->id = next_file++;
        file->name = "document " + std::to_string(i) + ".txt";
        file->hash = hash_of(file->id);
        file->size = 1000;
        file->parent = folder;
        file->parent_id = folder->id;
        folder->files.push_back(file);
        files.push_back({file->id, path + "/" + file->name});
    }
    if (depth >= 8)
        return;
    for (int i = 0; i < fan_out[depth]; ++i) {
        auto* child = new FolderInfoCustom();
        child->id = next_folder++;
        child->name = "folder " + std::to_string(depth) + "-" + std::to_string(i);
        child->parent = folder;
        child->parent_id = folder->id;
        folder->folders.push_back(child);
        folder_ids.push_back(child->id);
        fill(child, depth + 1, path + "/" + child->name, next_folder, next_file, files, folder_ids);
    }
}

void report(const char* what, sample_set& samples)
{
    const double p50 = samples.percentile(0.50);
    const double p99 = samples.percentile(0.99);
    std::printf("%-46s p50 %10.2f us   p99 %10.2f us   (%zu calls)\n", what, p50, p99, samples.micros.size());
}

} // namespace

int main(int argc, char** argv)
{
    const std::size_t lookups = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
    auto root = std::make_unique<FolderInfoCustom>();
    root->id = -1;
    long long next_folder = 1;
    long long next_file = 1000000;
    std::vector<file_entry> files;
    std::vector<long long> folder_ids;
    fill(root.get(), 0, base, next_folder, next_file, files, folder_ids);
    std::printf("tree: %zu folders below the root, %zu files, depth 8\n", folder_ids.size(), files.size());

    // The linear search, on the tree before the registry takes it.
    std::mt19937_64 random(42);
    std::vector<std::size_t> picks(lookups);
    for (std::size_t& pick : picks)
        pick = static_cast<std::size_t>(random() % files.size());
    sample_set linear;
    for (std::size_t i = 0; i < std::min<std::size_t>(lookups, 2000); ++i) {
        const auto start = clock_type::now();
        const FileInfoCustom* found = foldersmanip::get_file_by_id(root.get(), files[picks[i]].id, true);
        linear.add(start);
        if (found == nullptr)
            return 1;
    }

    sample_set hash_walk;
    for (std::size_t i = 0; i < std::min<std::size_t>(lookups, 500); ++i) {
        std::list<const FileInfoCustom*> found;
        const auto start = clock_type::now();
        collect_hash(root.get(), hash_of(files[picks[i]].id), found);
        hash_walk.add(start);
        if (found.empty())
            return 1;
    }

    // No folder-cache database: the changes' rows are not written, and the
    // log lines saying so are left out.
    logger::get_instance()->set_loggingLevel(LoggingLevel::NONE);
    folders_manager* manager = folders_manager::get_instance();
    manager->add_manager(1, base, std::move(root), nullptr);

    sample_set by_path;
    for (std::size_t pick : picks) {
        const auto start = clock_type::now();
        const long long id = manager->get_path_id(1, files[pick].path, true, true, false);
        by_path.add(start);
        if (id != files[pick].id)
            return 1;
    }

    sample_set exists_by_id;
    sample_set path_by_id;
    for (std::size_t pick : picks) {
        auto start = clock_type::now();
        const bool exists = manager->file_exists(1, files[pick].id, true);
        exists_by_id.add(start);
        start = clock_type::now();
        const std::string path = manager->get_file_absolute_path(1, files[pick].id, true);
        path_by_id.add(start);
        if (!exists || path != files[pick].path)
            return 1;
    }

    sample_set by_hash;
    sample_set by_shared_hash;
    for (std::size_t i = 0; i < picks.size(); ++i) {
        const std::string hash = hash_of(files[picks[i]].id);
        const auto start = clock_type::now();
        const std::list<std::string> paths = manager->get_paths_by_hash(1, hash);
        (paths.size() > 1 ? by_shared_hash : by_hash).add(start);
        if (paths.empty())
            return 1;
    }

    // One change per ten lookups: a folder moved under another branch and
    // back, a folder renamed, a file forgotten. Lookups ask for files still
    // in the tree.
    sample_set interleaved;
    std::vector<char> removed(files.size(), 0);
    std::size_t changes = 0;
    for (std::size_t i = 0; i < picks.size(); ++i) {
        if (i % 10 == 9) {
            const long long folder = folder_ids[static_cast<std::size_t>(random() % folder_ids.size())];
            switch (changes++ % 3) {
            case 0: {
                const long long parent = manager->get_folder_parent_folder(1, folder, true);
                if (manager->moveFolderToLocalList(1, folder, -1))
                    manager->moveFolderToLocalList(1, folder, parent);
                break;
            }
            case 1:
                manager->renameFolderToLocalList(1, folder, "renamed " + std::to_string(changes));
                break;
            default: {
                const std::size_t victim = static_cast<std::size_t>(random() % files.size());
                if (manager->remove_file_from_local_list(1, files[victim].id, delete_option::keep_on_disk)
                        .code == 0)
                    removed[victim] = 1;
                break;
            }
            }
        }
        const std::size_t pick = picks[i];
        const auto start = clock_type::now();
        const bool exists = manager->file_exists(1, files[pick].id, true);
        interleaved.add(start);
        if (exists == (removed[pick] != 0))
            return 1;
    }

    report("path -> id (get_path_id)", by_path);
    report("id -> exists (file_exists, index)", exists_by_id);
    report("id -> path (get_file_absolute_path, index)", path_by_id);
    report("id -> node, linear search (peer)", linear);
    report("id -> exists, one change per 10 lookups", interleaved);
    report("hash -> paths (get_paths_by_hash, index)", by_hash);
    report("hash held by two files -> paths", by_shared_hash);
    report("hash -> files, whole-tree walk (peer)", hash_walk);
    std::printf("changes made during the interleaved lookups: %zu\n", changes);
    std::printf("targets: interleaved id p99 < 5 us: %s; hash p99 < 10 us: %s\n",
                interleaved.percentile(0.99) < 5.0 ? "met" : "MISSED",
                by_hash.percentile(0.99) < 10.0 ? "met" : "MISSED");
    folders_manager::dispose();
    logger::dispose();
    return 0;
}
