/*
 * Finds conflict copies whose content the platform already holds in a neighbouring file, and
 * deletes them when asked to fix. analyse_tree starts a recursive walk that handles each folder by
 * itself: names are picked by a pattern, then each copy's hash is compared with the versions of
 * the other candidates in that folder. Version lists are fetched on demand and cached by file id,
 * as one candidate may be compared with several copies.
 */
#include "app/maintenance/conflictdeleter.h"

#include "app/maintenance/routinelog.h"
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "model/foldersmanip.h"

#include <regex>
#include <vector>

const std::string conflictdeleter::CONFLICT_REGEXP =
    R"((( Conflit \d{2}\.\d{2}\.\d{4} \d{2}\.\d{2}\.\d{2}( \(\d{1,2}\))*)+))";

namespace {

// Compiled on the first call and reused, since building a std::regex is costly next to the many
// names tested.
const std::regex& conflict_pattern()
{
    static const std::regex pattern(conflictdeleter::CONFLICT_REGEXP, std::regex::ECMAScript);
    return pattern;
}

std::string path_below_listed(const FileInfoCustom* file)
{
    return foldersmanip::get_file_absolute_path(file, 1);
}

} // namespace

// The platform's answer, owned: the records are freed with the list.
struct conflictdeleter::version_list
{
    // The list must not be null, as the destructor walks it; get_cache_file_versions checks that
    // before building one.
    explicit version_list(std::list<FileInfoCustom*>* records) : records(records) {}
    ~version_list()
    {
        for (FileInfoCustom* record : *records)
            delete record;
    }
    std::unique_ptr<std::list<FileInfoCustom*>> records;
};

conflictdeleter::conflictdeleter() : remoteroutine("TV2_CONFLICT_DELETER_HEADER") {}

// Defined here, where version_list is complete, because destroying the cached entries needs the
// full type.
conflictdeleter::~conflictdeleter() = default;

bool conflictdeleter::is_conflict_name(const std::string& name)
{
    return std::regex_search(name, conflict_pattern());
}

// Removes the first run of conflict marks: "report Conflit 11.22.3333 44.55.66 (1).txt" gives
// "report.txt". Group 1 spans the whole run, so several marks in a row go together. The result is
// empty when there is no mark or nothing else in the name, and analyse_folder skips such a copy.
std::string conflictdeleter::remove_conflict_from_filename(const std::string& name)
{
    std::smatch match;
    if (!std::regex_search(name, match, conflict_pattern()))
        return std::string();
    std::string base = name;
    const std::string run = match[1].str();
    base.erase(base.find(run), run.size());
    return base != name ? base : std::string();
}

const std::list<FileInfoCustom*>* conflictdeleter::get_cache_file_versions(long long file_id)
{
    const auto cached = versions.find(file_id);
    if (cached != versions.end())
        return cached->second->records.get();
    std::list<FileInfoCustom*>* answer = api.get_file_versions(file_id).second;
    // A failed request is not cached, so the next copy that meets this file asks again.
    if (answer == nullptr)
        return nullptr;
    auto stored = std::make_unique<version_list>(answer);
    const std::list<FileInfoCustom*>* records = stored->records.get();
    versions.emplace(file_id, std::move(stored));
    return records;
}

void conflictdeleter::analyse_tree(FolderInfoCustom* tree, bool fix)
{
    unsigned int conflicts = 0;
    unsigned int false_conflicts = 0;
    analyse_folder(tree, fix, conflicts, false_conflicts);
    routinelog::key(LoggingLevel::DEBUG, "TV2_CONFLICT_STATS", std::to_string(conflicts),
                    std::to_string(false_conflicts));
}

void conflictdeleter::analyse_folder(FolderInfoCustom* folder, bool fix, unsigned int& conflicts,
                                     unsigned int& false_conflicts)
{
    if (folder == nullptr)
        return;
    std::vector<const FileInfoCustom*> copies;
    for (const FileInfoCustom* file : folder->files)
        if (is_conflict_name(file->name))
            copies.push_back(file);
    conflicts += static_cast<unsigned int>(copies.size());

    // A copy found false is no candidate for the copies after it: with "fix"
    // it is gone, and a dry run must find exactly what "fix" deletes.
    std::set<const FileInfoCustom*> found;
    // Take two copies with the same hash and no base file: the first matches the second and is put
    // in found, then the second has no candidate left and stays. Without found, each would match
    // the other and both would be deleted.
    for (const FileInfoCustom* copy : copies) {
        const std::string base_name = remove_conflict_from_filename(copy->name);
        if (base_name.empty())
            continue;
        if (!is_false_conflict(*copy, *folder, base_name, found))
            continue;
        ++false_conflicts;
        found.insert(copy);
        if (fix) {
            bool to_trash = false;
            api.delete_file(copy->id, &to_trash);
        }
    }
    for (FolderInfoCustom* sub : folder->folders)
        analyse_folder(sub, fix, conflicts, false_conflicts);
}

bool conflictdeleter::is_false_conflict(const FileInfoCustom& copy, const FolderInfoCustom& folder,
                                        const std::string& base_name,
                                        const std::set<const FileInfoCustom*>& found)
{
    for (const FileInfoCustom* candidate : folder.files) {
        if (found.count(candidate) != 0)
            continue;
        // Candidates are the file bearing the base name and the other conflict copies in the
        // folder; the name test keeps a copy from matching itself.
        const bool is_candidate = candidate->name == base_name ||
                                  (candidate->name != copy.name && is_conflict_name(candidate->name));
        if (!is_candidate)
            continue;
        const std::list<FileInfoCustom*>* list = get_cache_file_versions(candidate->id);
        if (list == nullptr) {
            routinelog::key(LoggingLevel::ERROR, "TV2_CONFLICT_DELETER_ERROR2",
                            std::to_string(candidate->id));
            // Without its versions a candidate proves nothing, so the copy is kept unless another
            // candidate matches.
            continue;
        }
        for (const FileInfoCustom* version : *list) {
            // Two missing hashes would compare equal and pass for the same content, so an empty
            // one never counts as a match.
            if (version->hash.empty() || version->hash != copy.hash)
                continue;
            routinelog::key(LoggingLevel::DEBUG, "TV2_CONFLICT_DELETER_FOUND", std::to_string(copy.id),
                            std::to_string(version->id), path_below_listed(&copy),
                            path_below_listed(candidate));
            return true;
        }
    }
    return false;
}
