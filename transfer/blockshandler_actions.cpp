/*
 * Plans how to build a local file on the platform out of data already stored there, as a list of
 * copy and add actions. Master block digests are compared first; runs of unmatched local blocks
 * are then searched for windows equal to sub-blocks of remote masters, and whatever is still
 * uncovered becomes adds. plan_upload digests the file itself and keeps unmatched blocks in memory
 * for that search, while generate_upload_actions takes ready digests; both end in plan_actions.
 * The caller owns the returned list, and null means no plan could be made.
 */
#include "transfer/blockshandler.h"

#include "MiscClasses/tolvaneexception.h"
#include "transfer/blocklog.h"
#include "transfer/blockplatform.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <unordered_map>

namespace {

// Owns the list while it is being filled, so that an early return or an exception frees it.
struct action_list_guard
{
    blockactionlist* list;
    ~action_list_guard() { free_action_list(list); }
    blockactionlist* release()
    {
        blockactionlist* out = list;
        list = nullptr;
        return out;
    }
};

} // namespace

// Covers start up to but not including end. With a maximum of R, a range of 2R + 5 bytes becomes
// pieces of R, R and 5.
void blockshandler::append_adds(blockactionlist& actions, std::uint64_t start, std::uint64_t end)
{
    // Pieces of at most one record, so that no length field can wrap.
    for (std::uint64_t s = start; s < end; s += record_max_length) {
        const std::uint64_t length = std::min<std::uint64_t>(record_max_length, end - s);
        actions.push_back(new baaddblock(s, static_cast<std::uint32_t>(length), ""));
    }
}

blockactionlist* blockshandler::generate_upload_actions(const md5hashlist& local, const md5hashlist& remote,
                                                        const std::string& path, std::uint64_t size,
                                                        std::int64_t file_id, block_platform* api)
{
    return plan_actions(local, remote, path, size, file_id, api, nullptr);
}

blockactionlist* blockshandler::plan_upload(const std::string& path, const md5hashlist& remote,
                                            std::uint64_t size, std::int64_t file_id, block_platform* api,
                                            md5hashlist& local)
{
    held_masters held;
    // Blocks are held only if there are remote digests to compare with, since an empty remote list
    // leads to no search.
    const std::unique_ptr<md5hashlist> digests(
        digest_masters(path, &remote, remote.empty() ? nullptr : &held));
    if (!digests)
        return nullptr;
    local = *digests;
    return plan_actions(local, remote, path, size, file_id, api, &held);
}

blockactionlist* blockshandler::plan_actions(const md5hashlist& local, const md5hashlist& remote,
                                             const std::string& path, std::uint64_t size,
                                             std::int64_t file_id, block_platform* api,
                                             const held_masters* held)
{
    action_list_guard actions{new blockactionlist()};
    std::vector<blockinterval> covered;
    std::vector<std::uint32_t> missing;

    // Walking backwards lets the lowest index win when remote blocks share a digest: for A, B, A
    // the entry for A ends as 0.
    std::unordered_map<std::string, std::uint32_t> lowest_remote;
    for (std::size_t j = remote.size(); j-- > 0;)
        lowest_remote[remote[j]] = static_cast<std::uint32_t>(j);
    for (std::size_t i = 0; i < local.size(); ++i) {
        const auto found = lowest_remote.find(local[i]);
        const std::uint64_t position = i * master_block_size;
        if (found == lowest_remote.end()) {
            missing.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        actions.list->push_back(new bacopymasterblock(position, found->second));
        covered.push_back(blockinterval{position, position + master_block_size - 1});
    }
    if (missing.empty())
        return actions.release();

    // The argument order matters: these are indices of remote masters whose digest the local file
    // lacks. With none there is nothing to search for, and the missing blocks are added whole, the
    // last one cut at size.
    const std::unique_ptr<std::vector<std::uint32_t>> diffs(get_hashes_diffs(remote, local));
    if (diffs->empty()) {
        for (const std::uint32_t i : missing) {
            const std::uint64_t position = i * master_block_size;
            append_adds(*actions.list, position, std::min(size, position + master_block_size));
        }
        return actions.release();
    }

    std::unique_ptr<signaturetable> table;
    try {
        table.reset(api ? api->get_xor_and_md5_sigs(file_id, *diffs) : nullptr);
    } catch (tolvaneexception& e) {
        throw e.add_function_call("blockshandler::generate_upload_actions()");
    }
    if (!table)
        return nullptr;

    // Neighbouring missing blocks are searched as one run, so that a window crossing their border
    // can match. Missing blocks 2, 3, 5 give the runs 2 to 3 and 5.
    for (std::size_t run = 0; run < missing.size();) {
        std::size_t last = run;
        while (last + 1 < missing.size() && missing[last + 1] == missing[last] + 1)
            ++last;
        std::size_t length = 0;
        const unsigned char* kept = held ? held->find(missing[run], missing[last], length) : nullptr;
        if (kept != nullptr) {
            const auto started = std::chrono::steady_clock::now();
            find_matches(kept, length, *table, missing[run] * master_block_size);
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - started);
            blocklog::translated(LoggingLevel::DEBUG, "TV2_BLOCKS_SEARCHING_RESULT", path,
                                 std::to_string(elapsed.count()) + " ms");
        } else
            find_matches(path, *table, missing[run] * master_block_size,
                         (missing[last] + 1ull) * master_block_size);
        run = last + 1;
    }

    table->for_each([&](std::uint32_t, const filepart& part) {
        if (!part.found)
            return;
        actions.list->push_back(new bacopysubblock(part.position, part.index));
        covered.push_back(blockinterval{part.position, part.position + sub_block_size - 1});
    });

    std::sort(covered.begin(), covered.end(),
              [](const blockinterval& a, const blockinterval& b) { return a.start < b.start; });
    // Gaps between the sorted intervals become adds: with bytes 0-99 and 150-199 covered and a
    // size of 300, these are 100-149 and 200-299.
    std::uint64_t cursor = 0;
    for (const blockinterval& interval : covered) {
        if (interval.start > cursor)
            append_adds(*actions.list, cursor, interval.start);
        cursor = std::max(cursor, interval.end + 1);
    }
    if (cursor < size)
        append_adds(*actions.list, cursor, size);

    // The order matters later: generate_copy_blocks_request leaves out any copy that comes after
    // an add.
    std::sort(actions.list->begin(), actions.list->end(), &actionsorter::action_sorter);
    return actions.release();
}
