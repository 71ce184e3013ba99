/*
 * Digests a local file by master block or sub-block, compares digest lists, and keeps chosen
 * blocks in memory for the later window search. In digest_masters, large files go through parallel
 * lanes a group at a time and a sequential loop takes the rest, both appending digests in file
 * order. Blocks the platform lacks are stored back to back in held_masters, which needs
 * reserve_for before next_slot can offer room, and keep for each block that is to stay. Returned
 * lists belong to the caller, and null stands for failure.
 */
#include "transfer/blockshandler.h"

#include "MiscClasses/fileaccess.h"
#include "MiscClasses/md5methods.h"
#include "transfer/blocklog.h"
#include "transfer/fullread.h"
#include "transfer/md5lanes.h"
#include "transfer/running_md5.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sys/mman.h>
#include <unordered_set>

namespace {

bool open_for_reading(fileaccess& file, const std::string& path, const char* tag)
{
    if (file.open(path, fileopenmode::READ, filesharemode::SHARE_ALL, filecreatemode::OPEN_EXISTING))
        return true;
    blocklog::translated(LoggingLevel::ERROR, "TV2_OPEN_FILE_ERROR", std::string(tag), path);
    return false;
}

constexpr std::uint64_t group_bytes = md5lanes::lanes * blockshandler::master_block_size;
// Bytes of each master block of a group read at once.
constexpr std::size_t lane_piece_size = 0x10000;

// Success can still come with got below want when the file ends early, so callers check both.
bool read_at(fileaccess& file, std::uint64_t offset, unsigned char* buffer, std::size_t want,
             std::size_t& got)
{
    got = 0;
    return file.seek(static_cast<std::int64_t>(offset), filemovemode::BEGIN) &&
           read_full(file, buffer, want, got);
}

void log_read_error(const std::string& path)
{
    blocklog::translated(LoggingLevel::ERROR, "TV2_READING_FILE_ERROR", std::string("Blo"), path);
    blocklog::text(LoggingLevel::ERROR, "[Blo] Erreur lors de la lecture du fichier");
}

} // namespace

md5hashlist* blockshandler::get_master_blocks_md5(const std::string& path)
{
    return digest_masters(path, nullptr, nullptr);
}

// Asking for the whole digest rules out the lanes, and if that digest fails the list is lost too.
md5hashlist* blockshandler::get_master_blocks_md5(const std::string& path, std::string& whole)
{
    return digest_masters(path, nullptr, nullptr, &whole);
}

// Without held no block is kept. An empty file gives an empty list, not null. If the file size
// cannot be had, no memory is reserved and the sequential loop does all the work.
md5hashlist* blockshandler::digest_masters(const std::string& path, const md5hashlist* remote,
                                           held_masters* held, std::string* whole)
{
    fileaccess file;
    if (!open_for_reading(file, path, "Blo"))
        return nullptr;
    fileaccess_closer closer(file);
    std::unique_ptr<unsigned char[]> piece(new unsigned char[read_piece_size]);
    std::unique_ptr<md5hashlist> list(new md5hashlist());
    const std::unordered_set<std::string> platform_has =
        remote != nullptr ? std::unordered_set<std::string>(remote->begin(), remote->end())
                          : std::unordered_set<std::string>();
    std::error_code size_error;
    const std::uintmax_t size = std::filesystem::file_size(path, size_error);
    if (held != nullptr && !size_error)
        held->reserve_for(size);
    // A master block the platform lacks is kept, while there is room, to be
    // searched for windows.
    auto note = [&](const std::string& digest, const unsigned char* data, std::size_t length) {
        // keep has not yet run for this block, so this is the slot the caller has just read into,
        // and no copy is made.
        unsigned char* slot = held != nullptr ? held->next_slot() : nullptr;
        if (slot == nullptr || platform_has.count(digest) != 0)
            return;
        if (slot != data)
            std::memcpy(slot, data, length);
        // The digest must be in the list before note is called, as its index there is taken for
        // the master number.
        held->keep(static_cast<std::uint32_t>(list->size() - 1), length);
    };

    // Eight master blocks are digested side by side, read a piece of each
    // in turn so that the pieces are still in cache; what is left after the
    // last whole group, one by one. Not when the whole file's digest is
    // wanted too: that one goes through every byte in order anyway.
    std::uint64_t sequential_from = 0;
    if (whole == nullptr && !size_error && size >= group_bytes && md5lanes::available()) {
        std::unique_ptr<unsigned char[]> pieces(new unsigned char[md5lanes::lanes * lane_piece_size]);
        const unsigned char* lanes[md5lanes::lanes];
        for (int l = 0; l < md5lanes::lanes; ++l)
            lanes[l] = pieces.get() + l * lane_piece_size;
        // A file of 2.5 groups runs twice here and leaves half a group to the sequential loop.
        for (; size - sequential_from >= group_bytes; sequential_from += group_bytes) {
            md5lanes::running digests;
            bool complete = true;
            // Relies on master_block_size being a multiple of lane_piece_size; otherwise the last
            // piece would reach into the next block.
            for (std::uint64_t at = 0; at < master_block_size && complete; at += lane_piece_size) {
                for (int l = 0; l < md5lanes::lanes && complete; ++l) {
                    std::size_t got = 0;
                    if (!read_at(file, sequential_from + l * master_block_size + at,
                                 pieces.get() + l * lane_piece_size, lane_piece_size, got)) {
                        log_read_error(path);
                        return nullptr;
                    }
                    complete = got == lane_piece_size; // else the file shrank: one by one from here
                }
                if (complete)
                    digests.add(lanes, lane_piece_size);
            }
            // No digest of this group is in the list yet, so the sequential loop can redo the
            // group from its start.
            if (!complete)
                break;
            std::string out[md5lanes::lanes];
            digests.finish(master_block_size, out);
            for (int l = 0; l < md5lanes::lanes; ++l) {
                // A block to keep is read again into the kept memory.
                const std::uint64_t offset = sequential_from + l * master_block_size;
                std::size_t got = 0;
                // Asked again for each lane, because keeping the previous block moves the slot on.
                unsigned char* slot = held != nullptr ? held->next_slot() : nullptr;
                if (slot != nullptr && platform_has.count(out[l]) == 0 &&
                    (!read_at(file, offset, slot, master_block_size, got) || got != master_block_size)) {
                    log_read_error(path);
                    return nullptr;
                }
                list->push_back(out[l]);
                note(list->back(), slot, master_block_size);
            }
        }
        // The lane reads left the file position elsewhere, and the loop below reads on without
        // seeking.
        if (!file.seek(static_cast<std::int64_t>(sequential_from), filemovemode::BEGIN)) {
            log_read_error(path);
            return nullptr;
        }
    }

    running_md5 file_digest;
    for (;;) {
        // Read straight into the kept memory while there is room: a block
        // the platform has is simply overwritten by the next one. Each piece
        // is digested as soon as it is read, while it is still in cache.
        unsigned char* slot = held != nullptr ? held->next_slot() : nullptr;
        running_md5 master_digest;
        std::size_t got = 0;
        while (got < master_block_size) {
            const std::size_t want = std::min<std::size_t>(read_piece_size, master_block_size - got);
            unsigned char* target = slot != nullptr ? slot + got : piece.get();
            std::size_t n = 0;
            if (!read_full(file, target, want, n)) {
                log_read_error(path);
                return nullptr;
            }
            master_digest.add(target, n);
            if (whole != nullptr && !file_digest.add(target, n))
                return nullptr;
            got += n;
            if (n < want)
                break;
        }
        // If the file length is an exact multiple of the block size, the last round reads nothing
        // and adds no digest. A file of 2.5 blocks gives three digests, the last over half a
        // block.
        if (got > 0) {
            list->push_back(master_digest.finish());
            note(list->back(), slot, got);
        }
        if (got < master_block_size)
            break;
    }
    if (whole != nullptr) {
        *whole = file_digest.finish();
        if (whole->empty())
            return nullptr;
    }
    return list.release();
}

blockshandler::held_masters::held_masters() : memory(nullptr, memory_release{0}) {}

// munmap needs the mapped length, so the deleter carries it.
void blockshandler::held_masters::memory_release::operator()(unsigned char* at) const
{
    if (at != nullptr)
        ::munmap(at, bytes);
}

// Rounds up to whole master blocks, because next_slot offers full-sized slots: 2.5 blocks within
// the limit reserve three. If the mapping fails, memory stays null, nothing is held and the search
// reads the file instead.
void blockshandler::held_masters::reserve_for(std::uint64_t file_size)
{
    const std::uint64_t wanted = std::min<std::uint64_t>(file_size, held_bytes_limit);
    const std::size_t slots = static_cast<std::size_t>((wanted + master_block_size - 1) / master_block_size);
    const std::size_t bytes = slots * master_block_size;
    if (bytes == 0)
        return;
    // Pages come as they are read into.
    void* at =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (at == MAP_FAILED)
        return;
    memory = std::unique_ptr<unsigned char, memory_release>(static_cast<unsigned char*>(at),
                                                            memory_release{bytes});
    capacity = bytes;
}

// Gives the same slot until keep moves used on. Null means there is no memory or less than a full
// block of room left.
unsigned char* blockshandler::held_masters::next_slot() const
{
    return memory && used + master_block_size <= capacity ? memory.get() + used : nullptr;
}

// Masters must arrive in ascending order for the binary search in find. Advancing by the real
// length leaves no gaps between blocks, and only the last block of the file can be short.
void blockshandler::held_masters::keep(std::uint32_t master, std::size_t length)
{
    entries.push_back({master, used, length});
    used += length;
}

// Gives first to last as one stretch of memory that stays owned by this object, or null if any
// block of the run was not kept.
const unsigned char* blockshandler::held_masters::find(std::uint32_t first, std::uint32_t last,
                                                       std::size_t& length) const
{
    const auto start =
        std::lower_bound(entries.begin(), entries.end(), first,
                         [](const entry& e, std::uint32_t master) { return e.master < master; });
    if (start == entries.end() || start->master != first ||
        static_cast<std::size_t>(entries.end() - start) < last - first + 1)
        return nullptr;
    // Masters ascend without repeats, so meeting last exactly last - first entries further on
    // proves that none between is missing. With 2, 3, 5 kept, asking for 3 to 4 lands on 5 and
    // gives null.
    const auto stop = start + (last - first);
    if (stop->master != last)
        return nullptr;
    length = stop->offset + stop->length - start->offset;
    return memory.get() + start->offset;
}

// A master beyond the end of the file reads nothing and gives null. If 2.5 sub-blocks are read,
// three digests result, the last over the shorter rest.
std::vector<std::string>* blockshandler::get_md5_for_sub_blocks(const std::string& path, std::uint32_t master)
{
    fileaccess file;
    if (!open_for_reading(file, path, "Blo"))
        return nullptr;
    fileaccess_closer closer(file);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[master_block_size]);
    std::size_t got = 0;
    if (!file.seek(static_cast<std::int64_t>(master * master_block_size), filemovemode::BEGIN) ||
        !read_full(file, buffer.get(), master_block_size, got) || got == 0) {
        blocklog::translated(LoggingLevel::ERROR, "TV2_READING_FILE_ERROR", std::string("Blo"), path);
        return nullptr;
    }
    auto* digests = new std::vector<std::string>();
    for (std::size_t offset = 0; offset < got; offset += sub_block_size)
        digests->push_back(
            md5methods::hash(buffer.get() + offset, std::min<std::size_t>(sub_block_size, got - offset)));
    return digests;
}

// Lists the indices in a whose digest b lacks, repeats included: for a = X, Y, X, Z and b = Y the
// result is 0, 2, 3. The caller owns the vector, which may be empty but not null.
std::vector<std::uint32_t>* blockshandler::get_hashes_diffs(const md5hashlist& a, const md5hashlist& b)
{
    const std::unordered_set<std::string> present(b.begin(), b.end());
    auto* diffs = new std::vector<std::uint32_t>();
    for (std::size_t i = 0; i < a.size(); ++i)
        if (present.count(a[i]) == 0)
            diffs->push_back(static_cast<std::uint32_t>(i));
    return diffs;
}
