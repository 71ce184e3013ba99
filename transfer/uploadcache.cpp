/*
 * Stores and checks what a block upload needs in order to resume. The static methods build an id
 * and the two cache paths, write and read whole files, and test content read back before it is
 * relied on. check_header_cache() extracts a file size, the kind of bound check_offsets() takes
 * for the add actions. resume_point_for() then turns a count of received bytes into a place in the
 * data part. Failures come back as false or an empty string.
 */
#include "transfer/uploadcache.h"

#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/conversions.h"
#include "MiscClasses/md5methods.h"
#include "platform/fd_guard.h"
#include "transfer/blockshandler.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string uploadcache::upload_task_id(const std::string& name, std::uint64_t size, const std::string& md5,
                                        std::int64_t parent_id)
{
    const std::string text = name + "_" + std::to_string(size) + "_" + md5 + "_" + std::to_string(parent_id);
    return md5methods::hash(text.data(), text.size());
}

std::string uploadcache::header_cache_path(const std::string& task_key)
{
    return filesystem::get_uploads_tmp_folder() + task_key + "_h";
}

std::string uploadcache::offsets_cache_path(const std::string& task_key)
{
    return filesystem::get_uploads_tmp_folder() + task_key + "_o";
}

bool uploadcache::write_file(const std::string& path, const std::string& content)
{
    // The old file has to go first, because O_EXCL below refuses a path that exists. ENOENT just
    // means there was nothing to remove.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return false;
    platform::fd_guard fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        return false;
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        // write() may take fewer bytes than asked, so the loop advances by what was written and
        // retries when a signal interrupts it.
        const ssize_t written = ::write(fd.get(), data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            fd.release();
            ::unlink(path.c_str());
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // Closing by hand lets an error reported only at close count as a failed write; release()
    // keeps the guard from closing the descriptor again.
    if (::close(fd.release()) != 0) {
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

std::string uploadcache::read_file(const std::string& path)
{
    platform::fd_guard fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info
    {
    };
    // The checks use the open descriptor, so they apply to the very file that is read even if the
    // path is replaced meanwhile. An empty file also yields "", so callers can't tell it from a
    // failure.
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid())
        return std::string();
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // A read error drops the bytes gathered so far rather than returning a truncated content.
        if (got < 0)
            return std::string();
        if (got == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    return content;
}

void uploadcache::remove_file(const std::string& path)
{
    ::unlink(path.c_str());
}

std::string uploadcache::header_cache_content(const blockrequest& header, const blockrequest* copies)
{
    std::string content(reinterpret_cast<const char*>(header.data), header.size);
    if (copies)
        content.append(reinterpret_cast<const char*>(copies->data), copies->size);
    return content;
}

namespace {

std::uint64_t read_be64(const unsigned char* p)
{
    std::uint64_t value = 0;
    // Most significant byte first: six zero bytes followed by 01 02 give 258.
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | p[i];
    return value;
}

} // namespace

bool uploadcache::check_header_cache(const std::string& content, std::uint64_t& file_size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(content.data());
    std::uint64_t header_size = 0;
    if (content.size() >= blockshandler::new_file_header_size && bytes[0] == 0x00) {
        // This header has a variable part whose 32-bit length is at offset 5. The sum is done in
        // 64 bits so a huge length can't wrap and pass the size test below. The file size is the
        // header's last eight bytes.
        header_size =
            blockshandler::new_file_header_size + std::uint64_t{conversions::array_to_uint32(bytes + 5)};
        if (header_size > content.size())
            return false;
        file_size = read_be64(bytes + header_size - 8);
    } else if (content.size() >= blockshandler::existing_file_header_size && bytes[0] == 0x01) {
        header_size = blockshandler::existing_file_header_size;
        file_size = read_be64(bytes + header_size - 8);
    } else {
        return false;
    }
    // What follows the header must divide into whole copy records, so the loop ends exactly at the
    // end of the content. No records at all is fine.
    if ((content.size() - header_size) % blockshandler::copy_record_size != 0)
        return false;
    for (std::uint64_t at = header_size; at < content.size(); at += blockshandler::copy_record_size) {
        const unsigned char code = bytes[at];
        // The 64-bit value at offset 5 of a record must be below the file size: for a size of 100,
        // 99 passes and 100 fails. `file_size` is already set by then, so it means something only
        // when the result is true.
        if ((code != 1 && code != 2) || read_be64(bytes + at + 5) >= file_size)
            return false;
    }
    return true;
}

bool uploadcache::check_offsets(const blockactionlist& adds, std::uint64_t file_size)
{
    std::uint64_t cursor = 0;
    for (const blockactionbase* action : adds) {
        if (!action || action->get_type() != blockactionbase::ADD)
            return false;
        const auto* add = static_cast<const baaddblock*>(action);
        // Testing the position against the file size first keeps the subtraction from wrapping. In
        // a file of 100 bytes, an add at 40 may have length 60 but not 61. Gaps between adds are
        // accepted, and so are adds that touch.
        if (add->length == 0 || add->position < cursor || add->position > file_size ||
            add->length > file_size - add->position)
            return false;
        cursor = add->position + add->length;
    }
    return true;
}

bool uploadcache::resume_point_for(std::uint64_t received, std::uint64_t header_cache_size,
                                   const std::vector<blockinterval*>& intervals, resume_point& point)
{
    if (received < header_cache_size)
        return false;
    const std::uint64_t total = blockshandler::data_part_size(intervals);
    const std::uint64_t offset = received - header_cache_size;
    // With a header cache of 300 bytes and a data part of 1000, 700 received gives offset 400 and
    // remaining 600. At 1300 nothing is left to send, so that is false too, and `point` stays
    // untouched.
    if (offset >= total)
        return false;
    point.offset = offset;
    point.remaining = total - offset;
    return true;
}
