/*
 * Plans and carries out the rebuild of a file from blocks. The planning methods compare local and
 * remote hash lists, or simply cover the whole file, and give back a sorted action list; null
 * means no list could be made, an empty list that there is nothing to do. build_file and
 * build_new_file both end in build_into, which runs the copies first, then lets the LAN exchange
 * supply what it can and reads the rest from the platform in batches. Copies, LAN blocks and
 * platform ranges all land in the one open target, whose MD5 decides the result.
 */
#include "engine/workers/block_download.h"

#include "MiscClasses/containers.h"
#include "MiscClasses/fileaccess.h"
#include "MiscClasses/tolvaneexception.h"
#include "api/apifunctions.h"
#include "api/transfer_turn.h"
#include "engine/workers/block_download_lan.h"
#include "engine/workers/prefix_digest.h"
#include "http/transfertimer.h"
#include "transfer/blocklog.h"
#include "transfer/blockshandler.h"
#include "transfer/fullread.h"
#include "transfer/lan/file_synchronizer.h"

#include <algorithm>
#include <memory>

namespace {

using range = std::pair<std::uint64_t, std::uint64_t>;

// Owns the list while it is filled, so that an early return or an exception frees the actions
// already queued; release() hands ownership to the caller.
struct action_list_owner
{
    blockactionlist* list = new blockactionlist();
    ~action_list_owner() { free_action_list(list); }
    blockactionlist* release()
    {
        // Sorted here because the LAN step in build_into relies on receiving the adds in file
        // order.
        std::sort(list->begin(), list->end(), actionsorter::action_sorter);
        blockactionlist* out = list;
        list = nullptr;
        return out;
    }
};

// Add action for the sub-block at `position`, cut at the file's end: with 100 bytes left, its
// length is 100. `position` must be below `size`, or the unsigned subtraction wraps; both callers
// check this first.
baaddblock* sub_block_add(std::uint64_t position, std::uint64_t size, const std::string& md5)
{
    const std::uint64_t length = std::min<std::uint64_t>(blockshandler::sub_block_size, size - position);
    return new baaddblock(position, static_cast<std::uint32_t>(length), md5);
}

// Copies `length` bytes of the source at `from` to `to` of the destination;
// 0, or the build result of the failure.
int copy_block(fileaccess& source, const std::string& source_path, fileaccess& destination,
               const std::string& destination_path, std::uint64_t from, std::uint64_t to,
               std::vector<unsigned char>& buffer, std::size_t length)
{
    // The buffer only grows, so one buffer serves a whole run of copies.
    if (buffer.size() < length)
        buffer.resize(length);
    std::size_t got = 0;
    // Reading nothing counts as a failure too: a block planned from the source must have at least
    // one byte there.
    if (!source.seek(static_cast<std::int64_t>(from), filemovemode::BEGIN) ||
        !read_full(source, buffer.data(), length, got) || got == 0) {
        blocklog::translated(LoggingLevel::ERROR, "TV2_READING_SRC_BUILDFILE_ERROR", source_path);
        return block_download_engine::ReadFailure;
    }
    // Seeks again because source and destination may be the same handle, which the read has just
    // moved. Writes `got` bytes rather than `length`, so a block cut short by the source's end
    // brings no stale buffer content along.
    if (!destination.seek(static_cast<std::int64_t>(to), filemovemode::BEGIN) ||
        !destination.write(buffer.data(), got)) {
        blocklog::translated(LoggingLevel::ERROR, "TV2_WRITING_DEST_BUILDFILE_ERROR", destination_path);
        return block_download_engine::WriteFailure;
    }
    return block_download_engine::Built;
}

// False (logged) when a path or the expected digest is missing.
bool valid_arguments(const std::string& source, const std::string& destination, const std::string& md5)
{
    if (!source.empty() && !destination.empty() && !md5.empty())
        return true;
    blocklog::text(LoggingLevel::INFO, "[Blo] La reconstruction du fichier a echoue : parametres invalides");
    if (source.empty())
        blocklog::text(LoggingLevel::INFO,
                       "[Blo] La reconstruction du fichier a echoue : source_file invalide");
    if (destination.empty())
        blocklog::text(LoggingLevel::INFO,
                       "[Blo] La reconstruction du fichier a echoue : destination_file invalide");
    if (md5.empty())
        blocklog::text(LoggingLevel::INFO, "[Blo] La reconstruction du fichier a echoue : md5 invalide");
    return false;
}

// The timer is optional throughout the rebuild; null means nobody measures it.
void stop_timer(transfertimer* timer)
{
    if (timer)
        timer->stop();
}

} // namespace

// Plan for a file that keeps its unchanged blocks in place: only sub-blocks that differ at the
// same position become adds, and no copy action is made. Differing master blocks are found first,
// then narrowed down with the platform's sub-block hashes.
blockactionlist* block_download_product::generate_download_actions(const md5hashlist& local,
                                                                   const md5hashlist& remote,
                                                                   const std::string& path,
                                                                   std::uint64_t size, long long file_id,
                                                                   const apifunctions& api)
{
    std::vector<std::uint32_t> missing;
    // Compared index by index: local [A, B] against remote [A, C, D] gives missing 1 and 2, the
    // latter because the local list is shorter.
    for (std::size_t i = 0; i < remote.size(); ++i)
        if (i >= local.size() || local[i] != remote[i])
            missing.push_back(static_cast<std::uint32_t>(i));
    action_list_owner actions;
    if (missing.empty())
        return actions.release();
    std::unique_ptr<std::vector<std::vector<std::string>>> subs;
    try {
        subs.reset(api.get_md5_for_sub_blocks(file_id, missing));
    } catch (tolvaneexception& e) {
        blocklog::text(LoggingLevel::ERROR,
                       "[Blo] blockshandler::generate_download_actions() problme de droits");
        throw e.add_function_call("blockshandler::generate_download_actions()");
    }
    // Entry k of the answer belongs to missing[k], so a shorter answer would be read out of bounds
    // below.
    if (!subs || subs->size() < missing.size()) {
        blocklog::text(LoggingLevel::ERROR,
                       "[Blo] blockshandler::generate_download_actions() Impossible de recuperer les blocs "
                       "manquants");
        return nullptr;
    }
    for (std::size_t k = 0; k < missing.size(); ++k) {
        const std::uint32_t master = missing[k];
        const std::vector<std::string>& platform = (*subs)[k];
        std::unique_ptr<std::vector<std::string>> own;
        // A master block past the end of the local list has no local hashes to compare with; `own`
        // stays null and its sub-blocks are all added.
        if (master < local.size()) {
            own.reset(blockshandler::get_md5_for_sub_blocks(path, master));
            if (!own) {
                blocklog::text(LoggingLevel::ERROR,
                               "[Blo] blockshandler::generate_download_actions() Impossible de rcuperer les "
                               "hashs locaux");
                return nullptr;
            }
        }
        // Both lists count sub-blocks from the start of the same master block. If sub-blocks 0 and
        // 2 match and 1 does not, only 1 is added.
        for (std::size_t j = 0; j < platform.size(); ++j) {
            if (own && j < own->size() && (*own)[j] == platform[j])
                continue;
            const std::uint64_t position =
                master * blockshandler::master_block_size + j * blockshandler::sub_block_size;
            // Hashes listed past the file's end are dropped, which also keeps sub_block_add's
            // precondition.
            if (position < size)
                actions.list->push_back(sub_block_add(position, size, platform[j]));
        }
    }
    return actions.release();
}

// Plan that looks for the remote content anywhere in the local file, not just at the same index.
// Whole master blocks are matched by hash, the rest by sub-block signatures. Blocks that have not
// moved get a copy action as well, so the list describes the full file. Note that `remote` comes
// before `local` here.
blockactionlist* block_download_product::generate_missing_parts_actions(const md5hashlist& remote,
                                                                        const md5hashlist& local,
                                                                        const std::string& path,
                                                                        std::uint64_t size, long long file_id,
                                                                        const apifunctions& api)
{
    action_list_owner actions;
    std::vector<std::uint32_t> missing;
    for (std::size_t i = 0; i < remote.size(); ++i) {
        // With local [A, B] and remote [X, A], remote block 1 is copied from local offset 0 and
        // block 0 goes to `missing`. If a hash occurs several times locally, the first occurrence
        // is the source.
        const auto found = std::find(local.begin(), local.end(), remote[i]);
        if (found == local.end()) {
            missing.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        const auto j = static_cast<std::uint64_t>(found - local.begin());
        actions.list->push_back(
            new bacopymasterblock(j * blockshandler::master_block_size, static_cast<std::uint32_t>(i)));
    }
    if (missing.empty())
        return actions.release();
    std::unique_ptr<signaturetable> table;
    try {
        table.reset(api.get_xor_and_md5_sigs(file_id, missing));
    } catch (tolvaneexception& e) {
        throw e.add_function_call("blockshandler::generate_missing_parts_actions()");
    }
    // Without signatures the plan would lack the missing blocks, so the copies queued so far are
    // discarded with the owner.
    if (!table)
        return nullptr;
    const std::unique_ptr<std::vector<std::uint32_t>> diffs(blockshandler::get_hashes_diffs(local, remote));
    if (diffs && !diffs->empty()) {
        // Consecutive indexes are joined into one search range: 1, 2, 3, 6 give one call from the
        // start of block 1 to the start of block 4, and one covering block 6 alone. Borders inside
        // a run therefore do not split the search.
        for (std::size_t a = 0; a < diffs->size();) {
            std::size_t b = a;
            while (b + 1 < diffs->size() && (*diffs)[b + 1] == (*diffs)[b] + 1)
                ++b;
            blockshandler::find_matches(path, *table,
                                        std::uint64_t{(*diffs)[a]} * blockshandler::master_block_size,
                                        (std::uint64_t{(*diffs)[b]} + 1) * blockshandler::master_block_size);
            a = b + 1;
        }
    }
    table->for_each([&](std::uint32_t, const filepart& part) {
        // A block the platform lists past the file's end has no place in it.
        if (std::uint64_t{part.index} * blockshandler::sub_block_size >= size) {
            blocklog::text(LoggingLevel::WARN, "[Blo] bloc " + std::to_string(part.index) +
                                                   " au-dela de la fin du fichier ignore");
            return;
        }
        // A part found locally is copied from the offset where it was seen to its slot in the new
        // file; any other is fetched, with its digest so that the LAN can be asked for it.
        if (part.found)
            actions.list->push_back(new bacopysubblock(part.position, part.index));
        else
            actions.list->push_back(
                sub_block_add(std::uint64_t{part.index} * blockshandler::sub_block_size, size, part.md5));
    });
    return actions.release();
}

// Ranges must come sorted, since merging only looks at the last interval. For example 0-99,
// 100-199, 300-399 become one request with the intervals 0-199 and 300-399, counted as 300 bytes.
std::vector<std::vector<range>> block_download_product::batches(const std::vector<range>& ranges)
{
    std::vector<std::vector<range>> out;
    std::vector<range> batch;
    std::uint64_t bytes = 0;
    for (const range& next : ranges) {
        const std::uint64_t length = next.second - next.first + 1;
        // Tested before the range is added. An adjacent range adds no interval, so it may still
        // join a batch that has its full count. The empty check lets a single range larger than
        // batch_bytes go out alone, unsplit.
        const bool full =
            !batch.empty() && (bytes + length > batch_bytes ||
                               (batch.back().second + 1 != next.first && batch.size() >= batch_intervals));
        if (full) {
            out.push_back(std::move(batch));
            // A moved-from vector has no guaranteed content; clear() makes it empty for the next
            // batch.
            batch.clear();
            bytes = 0;
        }
        if (!batch.empty() && batch.back().second + 1 == next.first)
            batch.back().second = next.second;
        else
            batch.push_back(next);
        bytes += length;
    }
    if (!batch.empty())
        out.push_back(std::move(batch));
    return out;
}

// Plan without any hashes: adds of one master block each, the last one shorter. These carry no
// digest, so they suit only a download wholly from the platform, hence null while the exchange
// runs. A size of zero gives an empty list.
blockactionlist* block_download_product::whole_file_actions(std::uint64_t size)
{
    // Other clients are asked for blocks by their digests.
    lan::manager& exchange = lan_ != nullptr ? *lan_ : *lan::manager::get_instance();
    if (exchange.is_started())
        return nullptr;
    action_list_owner actions;
    for (std::uint64_t position = 0; position < size; position += blockshandler::master_block_size) {
        const std::uint64_t length =
            std::min<std::uint64_t>(blockshandler::master_block_size, size - position);
        actions.list->push_back(new baaddblock(position, static_cast<std::uint32_t>(length), std::string()));
    }
    return actions.release();
}

int block_download_product::build_file(const std::string& source, const std::string& destination,
                                       const std::string& md5, std::uint64_t size,
                                       const blockactionlist& actions, long long file_id,
                                       const apifunctions& api, transfertimer* timer, bool hide_transfer)
{
    if (!valid_arguments(source, destination, md5))
        return InvalidArguments;
    fileaccess target;
    // The destination must already exist; when it is also the source, its old content has to
    // survive the opening for the copies.
    if (!target.open(destination, fileopenmode::READ_WRITE, filesharemode::EXCLUSIVE,
                     filecreatemode::OPEN_EXISTING)) {
        blocklog::translated(LoggingLevel::ERROR, "TV2_OPEN_BUILDFILE_ERROR", destination);
        return OpenFailure;
    }
    return build_into(target, source, destination, md5, size, actions, file_id, api, timer, hide_transfer);
}

// Same rebuild into a file the caller has already opened. The target is closed on return whatever
// the result, which is why the argument check closes it itself.
int block_download_product::build_new_file(fileaccess& target, const std::string& source,
                                           const std::string& destination, const std::string& md5,
                                           std::uint64_t size, const blockactionlist& actions,
                                           long long file_id, const apifunctions& api, transfertimer* timer,
                                           bool hide_transfer)
{
    if (!valid_arguments(source, destination, md5)) {
        target.close();
        return InvalidArguments;
    }
    return build_into(target, source, destination, md5, size, actions, file_id, api, timer, hide_transfer);
}

// Works in a fixed order: local copies, LAN and platform data, truncation to `size`, then the
// digest. Each stage relies on the one before being finished. A failure returns its own code,
// while platform exceptions pass on to the caller; either way the guards close the files and end
// the LAN retrieval.
int block_download_product::build_into(fileaccess& target, const std::string& source,
                                       const std::string& destination, const std::string& md5,
                                       std::uint64_t size, const blockactionlist& actions, long long file_id,
                                       const apifunctions& api, transfertimer* timer, bool hide_transfer)
{
    const fileaccess_closer close_target(target);
    lan::manager& exchange = lan_ != nullptr ? *lan_ : *lan::manager::get_instance();
    // Equal paths mean a rebuild in place, where the target's own handle also serves for reading.
    const bool separate = source != destination;
    fileaccess other;
    if (separate &&
        !other.open(source, fileopenmode::READ, filesharemode::SHARE_ALL, filecreatemode::OPEN_EXISTING)) {
        blocklog::translated(LoggingLevel::ERROR, "TV2_OPEN_SRC_BUILDFILE_ERROR", source);
        return OpenFailure;
    }
    std::vector<range> fetch;
    // Declared after the destination: the retrieval writing into it ends first.
    file_synchronizer synchronizer(&target);
    rebuild_lan_step lan(exchange, file_id, size);
    {
        // Closes the source as soon as the copies are done, so it is not kept open during the
        // transfer.
        const fileaccess_closer close_source(other);
        fileaccess& from = separate ? other : target;
        std::vector<unsigned char> buffer; // sized by the first copy: a whole download has none
        // Copies are executed at once, while adds are merely sorted into LAN requests or ranges to
        // fetch. In a copy, `position` is a byte offset in the source and `index` the slot in the
        // destination, counted in blocks of that action's size.
        for (const blockactionbase* action : actions) {
            int copied = Built;
            if (action->get_type() == blockactionbase::COPY_MASTER) {
                const auto* copy = static_cast<const bacopymasterblock*>(action);
                copied = copy_block(from, source, target, destination, copy->position,
                                    std::uint64_t{copy->index} * blockshandler::master_block_size, buffer,
                                    blockshandler::master_block_size);
            } else if (action->get_type() == blockactionbase::COPY_SUB) {
                const auto* copy = static_cast<const bacopysubblock*>(action);
                copied = copy_block(from, source, target, destination, copy->position,
                                    std::uint64_t{copy->index} * blockshandler::sub_block_size, buffer,
                                    blockshandler::sub_block_size);
            } else if (action->get_type() == blockactionbase::ADD) {
                lan.add(*static_cast<const baaddblock*>(action), fetch);
            }
            if (copied != Built)
                return copied;
        }
    }
    // Comes before the first look at `fetch`, because a refusing exchange moves its blocks there.
    lan.start(synchronizer, timer, fetch);
    // A hidden transfer leaves the timer unstarted, though it is still passed to the calls and
    // stopped at the end.
    if (timer && !hide_transfer)
        timer->start();
    // While LAN members may write anywhere in the file, the platform's parts
    // go through the same synchronizer and the digest waits for the end;
    // otherwise the ranges arrive in order and the bytes before the next
    // range are digested meanwhile.
    const bool lan_in_play = lan.pending();
    // lan_in_play was read once for the whole rebuild: pending() can turn false in the loop, but
    // bytes may by then have landed out of order.
    prefix_digest digest(destination);
    bool fetched = false;
    // Without the LAN this runs exactly once. With it, each pass fetches the blocks the exchange
    // has given up on, until it has nothing left to deliver.
    do {
        lan.poll(fetch);
        // Blocks returned by the exchange are appended after the ranges already there, and
        // batches() needs ascending order.
        std::sort(fetch.begin(), fetch.end(), blockshandler::block_sorter);
        if (!lan_in_play)
            digest.final_up_to(fetch.empty() ? 0 : fetch.front().first);
        std::size_t first = 0;
        for (const std::vector<range>& batch : batches(fetch)) {
            // Ranges are ascending and earlier batches are written, so nothing before this batch
            // will change any more.
            if (!lan_in_play)
                digest.final_up_to(batch.front().first);
            std::vector<blockinterval> intervals;
            for (const range& r : batch)
                intervals.push_back({r.first, r.second});
            // Pointers are taken only once `intervals` is complete, as a push_back could move its
            // elements.
            std::vector<blockinterval*> asked;
            for (blockinterval& interval : intervals)
                asked.push_back(&interval);
            std::list<httpchunk*>* parts = nullptr;
            bool written = false;
            try {
                // One range goes straight into the file as it arrives; several
                // come back as the parts of one answer.
                if (asked.size() == 1 && !lan_in_play) {
                    // The bytes reach the digest as they go into the file.
                    std::uint64_t at = asked.front()->start;
                    written = api.write_file_range(file_id, *asked.front(), timer, target,
                                                   [&](const char* data, std::size_t size) {
                                                       // `size` is the length of this piece and hides the
                                                       // file size. Pieces of 100 and 50 bytes from offset
                                                       // 4096 are reported at 4096 and 4196.
                                                       digest.wrote(at, data, size);
                                                       at += size;
                                                   });
                } else {
                    parts = api.get_file_parts(file_id, asked, timer);
                }
            } catch (tolvaneexception& e) {
                // The retrieval was given the same timer, so it ends before the timer stops.
                lan.stop();
                stop_timer(timer);
                throw e.add_function_call("blockshandler::build_file");
            }
            if (!parts && !written) {
                lan.stop();
                stop_timer(timer);
                blocklog::text(
                    LoggingLevel::INFO,
                    "[Blo] La reconstruction du fichier a echoue : Impossible de recuperer les parties du "
                    "fichier");
                return PartsMissing;
            }
            fetched = true;
            if (parts) {
                // A failed write shows in the final digest.
                for (const httpchunk* part : *parts) {
                    std::size_t count = 0;
                    synchronizer.seek_and_write(static_cast<std::int64_t>(part->offset), filemovemode::BEGIN,
                                                part->data, static_cast<std::size_t>(part->size), &count);
                }
                containers::free_chunks_list(parts);
            }
            // The ranges of this batch, before adjacent ones were merged.
            std::size_t last = first;
            // Finds the entries of `fetch` that this batch covers, as announce() skips ranges
            // longer than a sub-block. If 0-99 and 100-199 were merged into 0-199, both originals
            // are passed on.
            while (last < fetch.size() && fetch[last].second <= batch.back().second)
                ++last;
            lan.announce(std::vector<range>(fetch.begin() + static_cast<std::ptrdiff_t>(first),
                                            fetch.begin() + static_cast<std::ptrdiff_t>(last)));
            first = last;
        }
        // Emptied so that the next poll brings only new failures; leftovers would be fetched
        // again.
        fetch.clear();
    } while (lan.pending());
    lan.stop();
    stop_timer(timer);
    // The bytes are in: the file's last writes and its check need no turn.
    if (fetched)
        transfer_turn::give_back();
    // A longer leftover of an earlier attempt must not spoil the digest.
    target.resize(size);
    // Reached when copies and the LAN provided everything, or nothing had to be added. The
    // platform is still asked, and its refusal fails the rebuild even if the content is complete.
    if (!fetched) {
        bool simulated = false;
        try {
            simulated = api.fake_download(file_id);
        } catch (tolvaneexception& e) {
            throw e.add_function_call("blockshandler::build_file()");
        }
        if (!simulated) {
            blocklog::text(LoggingLevel::INFO,
                           "[Blo] La reconstruction du fichier a echoue : Echec du download");
            return SimulationRefused;
        }
        // Given back only now, since fake_download was still a call to the platform.
        transfer_turn::give_back();
    }
    target.close();
    // Writing and resizing must be over by here, as this digest stands for the finished file.
    const std::string built = digest.finish(size);
    // Compared as text, so letter case counts. On a mismatch the file stays on disk as built.
    if (built != md5) {
        blocklog::translated(LoggingLevel::ERROR, "TV2_DOWNLOAD_FILE_BUILD_MD5_ERROR", destination, md5,
                             built);
        return Md5Mismatch;
    }
    return Built;
}
