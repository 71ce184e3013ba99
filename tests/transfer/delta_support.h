/*
 * Builds repeatable file contents, plays the platform in memory and checks block upload bodies by
 * applying them to the old version. A body is drained from the upload client's own read callbacks,
 * so the bytes tested are those a real transfer would send. The fake platform either accepts such
 * a body whole or keeps a first part under the key of an open task; a later check with that key
 * reports the byte count to resume from, and the resumed tail is joined to the held part. The
 * rebuilder then reads the joined body as one stream and reports the first rule it breaks.
 */
#pragma once

// Shared pieces of the delta engine tests: content builders, the platform's
// side of a block upload (signatures from its old version, the body it
// receives) and a reference rebuilder that applies a body to the old version.

#include "MiscClasses/md5methods.h"
#include "MiscClasses/tolvaneexception.h"
#include "http/block_http_client.h"
#include "transfer/blockplatform.h"
#include "transfer/blockshandler.h"
#include "tests/support/temp_env.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace deltatest {

constexpr std::size_t MiB = 1024 * 1024;
constexpr std::size_t KiB = 1024;

// The same size and seed give the same bytes on every run, so failures repeat. Whole groups of 8
// bytes take one draw each and the rest one draw per byte: 21 bytes take two draws and then five.
inline std::string random_bytes(std::size_t size, std::uint64_t seed)
{
    std::mt19937_64 engine(seed);
    std::string out(size, '\0');
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const std::uint64_t v = engine();
        std::memcpy(&out[i], &v, 8);
    }
    for (; i < size; ++i)
        out[i] = static_cast<char>(engine());
    return out;
}

inline std::uint64_t be(const std::string& bytes, std::size_t at, int width)
{
    std::uint64_t v = 0;
    // The cast keeps a byte such as 0x80 from being widened as a negative number, which would set
    // all the higher bits. The caller must have checked that width bytes exist from at on; width
    // may be up to 8.
    for (int i = 0; i < width; ++i)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// Lower case, high half first (0x3f gives "3f"), because the result is compared as text with what
// md5methods::hash returns.
inline std::string hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The last block is hashed at its real length, without padding, and empty content gives an empty
// list.
inline md5hashlist master_digests(const std::string& content)
{
    md5hashlist list;
    for (std::size_t at = 0; at < content.size(); at += blockshandler::master_block_size)
        list.push_back(
            md5methods::hash(content.data() + at,
                             std::min<std::size_t>(blockshandler::master_block_size, content.size() - at)));
    return list;
}

// The platform's signatures of the sub-blocks of the listed master blocks,
// key 0 left out.
inline signaturetable* platform_signatures(const std::string& old, const std::vector<std::uint32_t>& masters)
{
    // The table is handed over to the caller, who has to delete it.
    auto* table = new signaturetable();
    for (const std::uint32_t m : masters) {
        for (std::uint32_t j = 0; j < blockshandler::sub_blocks_per_master; ++j) {
            const std::uint64_t at = m * blockshandler::master_block_size + j * blockshandler::sub_block_size;
            if (at >= old.size())
                break;
            const std::size_t length = std::min<std::size_t>(blockshandler::sub_block_size, old.size() - at);
            // A sub-block shorter than 32 bytes has its key taken as if zeros followed it, while
            // its digest covers the real bytes only.
            unsigned char window[32] = {0};
            std::memcpy(window, old.data() + at, std::min<std::size_t>(32, length));
            // Sub-blocks are numbered through the whole old version, not within their master
            // block: with 16 per master, sub-block 2 of master 1 is entered as 18.
            table->add(window_xor_key(window), filepart(md5methods::hash(old.data() + at, length),
                                                        m * blockshandler::sub_blocks_per_master + j));
        }
    }
    return table;
}

// Reads a body the way libcurl does: through the block upload client's own
// read callback, `length` bytes in pieces of `piece`.
template <typename Record>
std::string drain(std::size_t (*callback)(char*, std::size_t, std::size_t, void*), Record& record,
                  std::uint64_t length, std::size_t piece = 16 * 1024)
{
    std::string body;
    std::vector<char> buffer(piece);
    while (body.size() < length) {
        const std::size_t room =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece, length - body.size()));
        const std::size_t got = callback(buffer.data(), 1, room, &record);
        // Zero means that the callback has no more data, and a value above the room offered is how
        // libcurl callbacks signal an abort. Stopping in both cases gives a short body instead of
        // an endless loop or a read past the buffer.
        if (got == 0 || got > room)
            break;
        body.append(buffer.data(), got);
    }
    return body;
}

inline std::string first_body(const std::string& path, blockrequest* header, blockrequest* copies,
                              const blockactionlist& actions)
{
    block_http_client::first_request_data record;
    record.path = path;
    record.header = header;
    record.copies = copies;
    record.intervals = new std::vector<blockinterval*>(blockshandler::get_intervals_from_add_blocks(actions));
    record.interval_count = static_cast<std::uint32_t>(record.intervals->size());
    // The length comes from the client's own calculation. If it were too small the end marker
    // would be missing, and the rebuilder would notice.
    const std::uint64_t length = block_http_client::content_length_of(header, copies, *record.intervals);
    return drain(&block_http_client::first_request_callback, record, length);
}

inline std::string resumed_body(const std::string& path, std::uint64_t offset,
                                std::vector<blockinterval*>* intervals, std::uint64_t remaining)
{
    block_http_client::resume_request_data record;
    record.path = path;
    record.intervals = intervals;
    record.interval_count = static_cast<std::uint32_t>(intervals->size());
    // The callback starts this far into the stream made from the intervals, and the caller
    // supplies how many bytes are left from there.
    record.skip = offset;
    return drain(&block_http_client::resume_request_callback, record, remaining);
}

// What a body says, once applied to the old version.
struct rebuilt
{
    bool ok = false;
    std::string why;
    std::string content;
    std::string declared_md5;
    int type = -1;
    std::uint64_t data_bytes = 0; // bytes carried in data records
    std::vector<std::uint32_t> record_lengths;
    std::size_t copy_records = 0;
    std::vector<std::uint32_t> sub_indices; // platform sub-blocks reused
};

// Applies a block upload body to the platform's old version. Every byte of
// the new file must be written by a copy or a data record.
inline rebuilt rebuild(const std::string& old, const std::string& body)
{
    rebuilt r;
    // Returns a copy of the result as it stands, so the fields parsed before the failure remain
    // readable next to the reason.
    auto fail = [&r](const std::string& why) {
        r.ok = false;
        r.why = why;
        return r;
    };
    if (body.empty())
        return fail("empty body");
    std::size_t at = 0;
    std::uint64_t size = 0;
    r.type = static_cast<unsigned char>(body[0]);
    // The new-file header has the name length at 5, the name at 9, then 16 digest bytes and an
    // 8-byte size. For "a.txt" the digest is at 14, the size at 30 and the first record at 38. The
    // 4 bytes at offset 1 are not checked.
    if (r.type == 0) {
        if (body.size() < 33)
            return fail("short new-file header");
        const std::uint64_t name_length = be(body, 5, 4);
        if (body.size() < 33 + name_length)
            return fail("short name");
        r.declared_md5 = hex(body.substr(9 + name_length, 16));
        size = be(body, 25 + name_length, 8);
        at = 33 + name_length;
    } else if (r.type == 1) {
        if (body.size() < 29)
            return fail("short existing-file header");
        r.declared_md5 = hex(body.substr(5, 16));
        size = be(body, 21, 8);
        at = 29;
    } else {
        return fail("unknown header type");
    }
    r.content.assign(size, '\0');
    // Kept apart from the content because a byte that was never written and a written zero look
    // the same there.
    std::vector<bool> written(size, false);
    // Bytes beyond the new size are dropped, which matters for copies, since data records are
    // checked before they get here. Where records overlap, the later one wins.
    auto place = [&](std::uint64_t position, const char* data, std::uint64_t length) {
        for (std::uint64_t i = 0; i < length && position + i < size; ++i) {
            r.content[position + i] = data[i];
            written[position + i] = true;
        }
    };
    for (;;) {
        if (at >= body.size())
            return fail("no end marker");
        const unsigned char code = static_cast<unsigned char>(body[at]);
        // The marker must be the very last byte, so a body with repeated or surplus data after a
        // resume is caught here.
        if (code == 0xFF) {
            if (at + 1 != body.size())
                return fail("bytes after the end marker");
            break;
        }
        if (code == 1 || code == 2) {
            if (at + 13 > body.size())
                return fail("short copy record");
            const std::uint64_t index = be(body, at + 1, 4);
            const std::uint64_t position = be(body, at + 5, 8);
            // A copy record is 13 bytes: the code, a 4-byte index and an 8-byte position. The
            // index counts in units of the copied block, so index 1 means old offset 1 MiB under
            // code 2 and 65536 under code 1.
            const std::uint64_t block =
                code == 2 ? blockshandler::master_block_size : blockshandler::sub_block_size;
            if (index * block >= old.size())
                return fail("copy of a block the old version lacks");
            // The last master block of the old version may be short and is then copied at its real
            // length. A short sub-block is refused in the next step.
            const std::uint64_t length = std::min<std::uint64_t>(block, old.size() - index * block);
            if (code == 1 && length != block)
                return fail("copy of a short sub-block");
            place(position, old.data() + index * block, length);
            ++r.copy_records;
            if (code == 1)
                r.sub_indices.push_back(static_cast<std::uint32_t>(index));
            at += 13;
        } else if (code == 0) {
            if (at + 13 > body.size())
                return fail("short data record");
            // Unlike in a copy record, the position comes directly after the code here. The 4-byte
            // length follows at 9 and the data at 13.
            const std::uint64_t position = be(body, at + 1, 8);
            const std::uint64_t length = be(body, at + 9, 4);
            if (at + 13 + length > body.size() || position + length > size)
                return fail("data record out of bounds");
            place(position, body.data() + at + 13, length);
            r.data_bytes += length;
            r.record_lengths.push_back(static_cast<std::uint32_t>(length));
            at += 13 + length;
        } else {
            return fail("unknown record code " + std::to_string(code));
        }
    }
    for (std::uint64_t i = 0; i < size; ++i)
        if (!written[i])
            return fail("byte " + std::to_string(i) + " never written");
    // A wrong block index can still fill every byte, so the content is also compared with the
    // digest the header declares.
    if (md5methods::hash(r.content.data(), r.content.size()) != r.declared_md5)
        return fail("digest of the rebuilt file differs from the header's");
    r.ok = true;
    return r;
}

// The platform for one file: it holds `old` (or nothing), answers the check,
// the signature requests and the uploads, and keeps what it received.
class fake_platform : public block_platform
{
public:
    std::string old;         // the platform's version
    bool has_file = false;   // false: a new file
    bool says_exists = true; // false: an equal version is still answered as another one
    std::int64_t file_id = 77;
    std::uint64_t cut_after = 0; // >0: the first send stops after that many body bytes
    bool refuse_signatures = false;
    bool throw_on_send = false;

    std::string received;    // body bytes held by the open upload task
    std::string body;        // the complete body once accepted
    std::string current_key; // key of the open upload task
    int signature_requests = 0;
    int checks = 0;
    int deleted_tasks = 0;
    std::vector<std::uint32_t> last_masters;

    uploadcheck* check_file_state(const std::string&, const std::string& md5, std::uint64_t size,
                                  std::int64_t, const std::string& task_key) override
    {
        ++checks;
        auto* check = new uploadcheck();
        // An open task is looked at before the versions, so an interrupted upload is resumed even
        // if the file would otherwise count as a delta. An empty key means that no task is open.
        if (!current_key.empty() && current_key == task_key) {
            check->status = uploadcheck::RESUME;
            check->received = received.size();
        } else if (has_file && says_exists && md5 == md5methods::hash(old.data(), old.size()) &&
                   size == old.size()) {
            check->status = uploadcheck::EXISTS;
        } else if (has_file) {
            check->status = uploadcheck::DELTA;
            check->hashes = master_digests(old);
            check->file_id = file_id;
        } else {
            check->status = uploadcheck::ABSENT;
        }
        return check;
    }

    signaturetable* get_xor_and_md5_sigs(std::int64_t, const std::vector<std::uint32_t>& masters) override
    {
        ++signature_requests;
        // Recorded before the refusal, so a test can see which master blocks were asked for even
        // when the call throws.
        last_masters = masters;
        if (refuse_signatures)
            throw tolvaneexception(6, "", "fake_platform::get_xor_and_md5_sigs()");
        return platform_signatures(old, masters);
    }

    bool upload_file_by_blocks(int, const std::string& path, const std::string& request_path,
                               blockrequest* header, blockrequest* copies, blockactionlist* actions) override
    {
        // Thrown before anything is stored, so no task is open afterwards and the next check does
        // not offer a resume.
        if (throw_on_send)
            throw tolvaneexception(5, "InterruptUpload", "fake_platform::upload_file_by_blocks()");
        const std::string whole = first_body(path, header, copies, *actions);
        // The key is the last part of the request path: "/api/sync/upload/k" gives "k". It is set
        // before the cut below, since the next check must find it to answer with a resume.
        current_key = request_path.substr(request_path.rfind('/') + 1);
        if (cut_after > 0 && cut_after < whole.size()) {
            received = whole.substr(0, cut_after);
            // The cut happens once; clearing it lets a later send go through whole.
            cut_after = 0;
            return false;
        }
        return accept(whole);
    }

    bool resume_task(int, const std::string& path, const std::string&, std::uint64_t offset,
                     std::vector<blockinterval*>* intervals, std::uint64_t remaining) override
    {
        resumed_offset = offset;
        // The tail is joined to the held bytes without a look at the offset, so a wrong resume
        // point shows up only when the body is rebuilt. The offset is kept for the tests to
        // compare.
        return accept(received + resumed_body(path, offset, intervals, remaining));
    }

    bool delete_task(const std::string&) override
    {
        ++deleted_tasks;
        // Without a key the next check no longer reports a resume and falls back to comparing
        // versions.
        current_key.clear();
        received.clear();
        return true;
    }

    // The whole-file road: the file id it went to (0: a new file) and the content.
    bool upload_whole_file(const std::string& path, const std::string&, const std::string&, std::int64_t,
                           std::int64_t id) override
    {
        whole_file_ids.push_back(id);
        // The content is read from disk at the time of the call, and body is left alone, so the
        // two roads stay distinguishable.
        whole_file_content = ruvedtest::read_file(path);
        return true;
    }

    std::uint64_t resumed_offset = 0;
    std::vector<std::int64_t> whole_file_ids;
    std::string whole_file_content;

private:
    bool accept(const std::string& whole)
    {
        // Closes the task but leaves old as it was: later checks still compare against the earlier
        // version, and a test can rebuild from it after the upload.
        body = whole;
        current_key.clear();
        received.clear();
        return true;
    }
};

} // namespace deltatest
