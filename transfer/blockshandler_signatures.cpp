#include "transfer/blockshandler.h"

#include "MiscClasses/fileaccess.h"
#include "MiscClasses/md5methods.h"
#include "transfer/blocklog.h"
#include "transfer/fullread.h"

#include <algorithm>
#include <memory>
#include <unordered_set>

namespace {

bool open_for_reading(fileaccess& file, const std::string& path, const char* tag)
{
    if (file.open(path, fileopenmode::READ, filesharemode::SHARE_ALL, filecreatemode::OPEN_EXISTING))
        return true;
    blocklog::translated(LoggingLevel::ERROR, "TV2_OPEN_FILE_ERROR", std::string(tag), path);
    return false;
}

} // namespace

md5hashlist* blockshandler::get_master_blocks_md5(const std::string& path)
{
    return digest_masters(path, nullptr, nullptr);
}

md5hashlist* blockshandler::digest_masters(const std::string& path, const md5hashlist* remote,
                                           held_masters* held)
{
    fileaccess file;
    if (!open_for_reading(file, path, "Blo"))
        return nullptr;
    fileaccess_closer closer(file);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[master_block_size]);
    std::unique_ptr<md5hashlist> list(new md5hashlist());
    const std::unordered_set<std::string> platform_has =
        remote != nullptr ? std::unordered_set<std::string>(remote->begin(), remote->end())
                          : std::unordered_set<std::string>();
    for (;;) {
        std::size_t got = 0;
        if (!read_full(file, buffer.get(), master_block_size, got)) {
            blocklog::translated(LoggingLevel::ERROR, "TV2_READING_FILE_ERROR", std::string("Blo"), path);
            blocklog::text(LoggingLevel::ERROR, "[Blo] Erreur lors de la lecture du fichier");
            return nullptr;
        }
        if (got > 0) {
            list->push_back(md5methods::hash(buffer.get(), got));
            // A block the platform lacks will be searched for windows.
            if (held != nullptr && platform_has.count(list->back()) == 0 &&
                held->bytes.size() + got <= held_bytes_limit) {
                held->entries.push_back(
                    {static_cast<std::uint32_t>(list->size() - 1), held->bytes.size(), got});
                held->bytes.append(reinterpret_cast<const char*>(buffer.get()), got);
            }
        }
        if (got < master_block_size)
            break;
    }
    return list.release();
}

const unsigned char* blockshandler::held_masters::find(std::uint32_t first, std::uint32_t last,
                                                       std::size_t& length) const
{
    const auto start =
        std::lower_bound(entries.begin(), entries.end(), first,
                         [](const entry& e, std::uint32_t master) { return e.master < master; });
    if (start == entries.end() || start->master != first ||
        static_cast<std::size_t>(entries.end() - start) < last - first + 1)
        return nullptr;
    // Kept masters lie end to end in the order they were read.
    const auto stop = start + (last - first);
    if (stop->master != last)
        return nullptr;
    length = stop->offset + stop->length - start->offset;
    return reinterpret_cast<const unsigned char*>(bytes.data()) + start->offset;
}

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

std::vector<std::uint32_t>* blockshandler::get_hashes_diffs(const md5hashlist& a, const md5hashlist& b)
{
    const std::unordered_set<std::string> present(b.begin(), b.end());
    auto* diffs = new std::vector<std::uint32_t>();
    for (std::size_t i = 0; i < a.size(); ++i)
        if (present.count(a[i]) == 0)
            diffs->push_back(static_cast<std::uint32_t>(i));
    return diffs;
}
