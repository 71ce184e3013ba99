/*
 * Gives block transfer tests one sync task with a real directory and two folder trees.
 * Construction creates the directory and installs the interval source and the answer parser; a
 * test then writes files with local() and hands both trees to folders_manager with start_task().
 * The counting helpers read the requests recorded by the fake platform, so they show what was sent
 * up to that moment. The destructor takes the task and both installed objects out again, because
 * they are held outside the fixture.
 */
#pragma once

// Shared by the block transfer tests: the API fixture plus a sync task whose
// folder is a temporary directory, registered in the folder caches with the
// account's root as its remote root, the event engine double, and the block
// upload seams installed.
#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/md5methods.h"
#include "api/uploadseams.h"
#include "http/fileanswerparser.h"
#include "model/folders_manager.h"
#include "model/internal_locks.h"
#include "tests/api/api_fixture.h"
#include "tests/support/folder_tree_builders.h"
#include "tests/support/recording_sync_engine.h"
#include "transfer/blockintervalsource.h"

#include <boost/filesystem.hpp>
#include <random>

namespace apitest {

constexpr std::size_t MiB = 1024 * 1024;
constexpr int block_task = 7;

// Takes eight bytes from each draw, lowest byte first, and cuts the last draw short if needed: ten
// bytes use two draws, the second for two bytes only. A given seed always yields the same content.
inline std::string random_content(std::size_t size, unsigned seed)
{
    std::mt19937_64 engine(seed);
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t value = engine();
        for (std::size_t j = 0; j < 8 && i + j < size; ++j)
            out[i + j] = static_cast<char>(value >> (8 * j));
    }
    return out;
}

inline std::string md5_text(const std::string& bytes)
{
    return md5methods::hash(bytes.data(), bytes.size());
}

class BlockTransferTest : public PlatformTest
{
protected:
    BlockTransferTest() : base(folder.child("sync"))
    {
        boost::filesystem::create_directories(base);
        block_interval_source_slot().install(std::make_shared<blockshandler_interval_source>());
        file_answer_parser_slot().install(std::make_shared<upload_answer_parser>());
    }
    // Runs before the members are destroyed, so the task is unregistered while its folder and the
    // engine double still exist.
    ~BlockTransferTest() override
    {
        folders_manager::get_instance()->remove_manager(block_task);
        block_interval_source_slot().install(nullptr);
        file_answer_parser_slot().install(nullptr);
    }

    // Registers the task with these files known in its remote tree (name, id, hash).
    // Known files (name, id, hash) and folders (name, id) in the root of both trees.
    void start_task(const std::vector<std::tuple<std::string, std::uint64_t, std::string>>& known = {},
                    const std::vector<std::pair<std::string, std::uint64_t>>& known_folders = {})
    {
        // Both trees get the same root id and the same entries, so they agree when the task
        // starts. Nothing is written to disk here; local() does that.
        auto local = std::make_unique<FolderInfoCustom>();
        local->id = root();
        auto remote = std::make_unique<FolderInfoCustom>();
        remote->id = root();
        for (const auto& known_folder : known_folders) {
            const auto id = static_cast<long long>(known_folder.second);
            ruvedtest::new_folder(id, known_folder.first, remote.get(), FolderInfoCustom::Full);
            ruvedtest::new_folder(id, known_folder.first, local.get(), FolderInfoCustom::Full);
        }
        for (const auto& file : known) {
            ruvedtest::add_file(remote.get(), std::get<0>(file), static_cast<long long>(std::get<1>(file)),
                                std::get<2>(file));
            ruvedtest::add_file(local.get(), std::get<0>(file), static_cast<long long>(std::get<1>(file)),
                                std::get<2>(file));
        }
        folders_manager::get_instance()->add_manager(block_task, base, std::move(local), std::move(remote));
    }

    long long root() const { return static_cast<long long>(account.roots.front()); }

    std::string local(const std::string& name, const std::string& content)
    {
        const std::string path = base + "/" + name;
        write_file(path, content);
        return path;
    }

    // Body bytes of every block upload request, in order.
    std::vector<std::size_t> upload_bodies() const
    {
        std::vector<std::size_t> out;
        for (const RecordedRequest& request : platform.requests())
            if (request.method == "PUT" && request.target.rfind("/api/sync/upload/", 0) == 0)
                out.push_back(request.body.size());
        return out;
    }

    // Compares only the start of the target, so a prefix ending in an id also counts longer ids:
    // /api/file/1 matches /api/file/12/download.
    std::size_t requests_to_prefix(const std::string& method, const std::string& prefix) const
    {
        std::size_t count = 0;
        for (const RecordedRequest& request : platform.requests())
            if (request.method == method && request.target.rfind(prefix, 0) == 0)
                ++count;
        return count;
    }

    // Gives bare names in whatever order the directory iterator yields them. The folder must
    // exist, or the iterator's constructor throws.
    static std::vector<std::string> upload_cache_files()
    {
        std::vector<std::string> out;
        const std::string dir = filesystem::get_uploads_tmp_folder();
        for (boost::filesystem::directory_iterator it(dir), end; it != end; ++it)
            out.push_back(it->path().filename().string());
        return out;
    }

    TempDir folder;
    // Initialised from folder, so it has to stay declared after it.
    const std::string base;
    ruvedtest::ScopedSyncEngine engine;
};

} // namespace apitest
