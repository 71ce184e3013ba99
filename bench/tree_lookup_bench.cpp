// Times the lookups of the task folder caches on a large tree: 200,450 files
// in 20,045 folders, depth 8. Each figure is the p50 and p99 of single calls
// through folders_manager (mutex, walk or id map, copy of the answer):
// lookups by path, by id (with the id maps, and the linear depth-first search
// the maps replace, measured on the same tree), and the hash search over the
// whole tree.
//
//   tree_lookup_bench [lookups]

#include "MiscClasses/foldersmanip.h"
#include "model/folders_manager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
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

void fill(FolderInfoCustom* folder, int depth, const std::string& path, long long& next_folder,
          long long& next_file, std::vector<file_entry>& files, std::vector<long long>& folder_ids)
{
    for (int i = 0; i < files_per_folder; ++i) {
        auto* file = new FileInfoCustom();
        file->id = next_file++;
        file->name = "document " + std::to_string(i) + ".txt";
        file->hash = std::to_string(file->id % 1000);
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

    // After a change the registry searches the tree until a hundred lookups
    // came without a change, then builds the id maps once.
    sample_set after_change;
    for (int i = 0; i < tree_index::searches_before_build; ++i) {
        const auto start = clock_type::now();
        manager->file_exists(1, files[picks[static_cast<std::size_t>(i)]].id, true);
        after_change.add(start);
    }
    const auto first = clock_type::now();
    manager->file_exists(1, files.front().id, true);
    const double build_ms = std::chrono::duration<double, std::milli>(clock_type::now() - first).count();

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
    for (int i = 0; i < 50; ++i) {
        const auto start = clock_type::now();
        const std::list<std::string> paths = manager->get_paths_by_hash(1, std::to_string(i));
        by_hash.add(start);
        if (paths.empty())
            return 1;
    }

    report("path -> id (get_path_id)", by_path);
    report("id -> exists (file_exists, id maps)", exists_by_id);
    report("id -> path (get_file_absolute_path, id maps)", path_by_id);
    report("id -> node, linear search (no id maps)", linear);
    report("id -> exists, first lookups after a change", after_change);
    std::printf("%-46s %10.2f ms (once, at the lookup that builds them)\n", "id maps built", build_ms);
    report("hash over the whole tree (get_paths_by_hash)", by_hash);
    folders_manager::dispose();
    return 0;
}
