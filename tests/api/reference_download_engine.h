#pragma once

// A download engine double that does the work at master-block grain: blocks
// whose digest the local file shares are copied from it, the others are
// fetched through the API client's ranged reads (at most 20 ranges and
// 10 MiB per request). It records what it fetched.
#include "MiscClasses/containers.h"
#include "MiscClasses/md5methods.h"
#include "api/apifunctions.h"
#include "api/blockdownloadengine.h"
#include "tests/support/temp_env.h"
#include "transfer/blockshandler.h"

#include <boost/filesystem.hpp>
#include <mutex>

namespace apitest {

class ReferenceDownloadEngine : public block_download_engine
{
public:
    blockactionlist* generate_download_actions(const md5hashlist& local, const md5hashlist& remote,
                                               const std::string&, std::uint64_t size, long long,
                                               const apifunctions&) override
    {
        return plan(local, remote, size);
    }
    blockactionlist* generate_missing_parts_actions(const md5hashlist& remote, const md5hashlist& local,
                                                    const std::string&, std::uint64_t size, long long,
                                                    const apifunctions&) override
    {
        return plan(local, remote, size);
    }
    int build_file(const std::string& source, const std::string& destination, const std::string& md5,
                   std::uint64_t size, const blockactionlist& actions, long long file_id,
                   const apifunctions& api, transfertimer* timer, bool) override
    {
        const std::string old =
            boost::filesystem::exists(source) ? ruvedtest::read_file(source) : std::string();
        std::string out(size, '\0');
        std::vector<blockinterval> pending;
        for (const blockactionbase* action : actions) {
            if (action->get_type() == blockactionbase::COPY_MASTER) {
                const auto* copy = static_cast<const bacopymasterblock*>(action);
                const std::uint64_t from = std::uint64_t{copy->index} * blockshandler::master_block_size;
                out.replace(copy->position,
                            std::min<std::uint64_t>(blockshandler::master_block_size, size - copy->position),
                            old, from, blockshandler::master_block_size);
            } else {
                const auto* add = static_cast<const baaddblock*>(action);
                pending.push_back({add->position, add->position + add->length - 1});
            }
        }
        for (std::size_t first = 0; first < pending.size();) {
            std::vector<blockinterval*> group;
            std::uint64_t bytes = 0;
            while (first < pending.size() && group.size() < 20 &&
                   bytes + pending[first].end - pending[first].start + 1 <= 10 * 1024 * 1024) {
                bytes += pending[first].end - pending[first].start + 1;
                group.push_back(&pending[first++]);
            }
            std::list<httpchunk*>* parts = api.get_file_parts(file_id, group, timer);
            if (!parts)
                return PartsMissing;
            for (const httpchunk* chunk : *parts) {
                out.replace(chunk->offset, chunk->size, reinterpret_cast<const char*>(chunk->data),
                            chunk->size);
                std::lock_guard<std::mutex> lock(mutex_);
                fetched_ += chunk->size;
            }
            containers::free_chunks_list(parts);
        }
        ruvedtest::write_file(destination, out);
        return md5methods::hash(out.data(), out.size()) == md5 ? Built : Md5Mismatch;
    }

    std::uint64_t fetched() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return fetched_;
    }

private:
    static blockactionlist* plan(const md5hashlist& local, const md5hashlist& remote, std::uint64_t size)
    {
        auto* actions = new blockactionlist();
        for (std::size_t i = 0; i < remote.size(); ++i) {
            const std::uint64_t at = i * blockshandler::master_block_size;
            const auto length = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(blockshandler::master_block_size, size - at));
            if (i < local.size() && local[i] == remote[i])
                actions->push_back(new bacopymasterblock(at, static_cast<std::uint32_t>(i)));
            else
                actions->push_back(new baaddblock(at, length, remote[i]));
        }
        return actions;
    }

    mutable std::mutex mutex_;
    std::uint64_t fetched_ = 0;
};

} // namespace apitest
