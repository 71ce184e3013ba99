// Block signatures of stored files and ranged reads of their content:
// GET /api/hash/{id} (master-block digests of the newest version),
// POST /api/hash/{id} (sub-block keys and digests of chosen master blocks),
// GET and HEAD /api/file/{id}/download, whole or by "Range: bytes=" (one
// range as a plain 206, several as multipart/byteranges).
#include "tools/localplatform/fake_platform.h"
#include "tools/localplatform/open_file.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstring>

namespace ruvedtest {

namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// The Content-Type header names this string and each part delimiter repeats it after "--". A
// reader finds the parts only when the two agree, so both take it from here.
const char* const boundary = "3d6b6a416f9b5_BRINDLECOVE_BYTERANGES";

// The file the call names, when the account may download it.
std::optional<PlatformNode> readable_file(const RouteCall& call, std::optional<ScriptedReply>& refused)
{
    // When the result is empty, refused is set, and the callers dereference it on that promise. An
    // id that is no number, an unknown node and a folder all give 404; a file the account may not
    // download gives 403.
    const std::optional<std::uint64_t> id = call.id("id");
    const std::optional<PlatformNode> node = id ? call.platform.tree().node(*id) : std::nullopt;
    if (!node || node->folder) {
        refused = error_reply(404, "not_found");
        return std::nullopt;
    }
    if (!call.platform.tree().rights_of(node->id, call.account_id).download) {
        refused = error_reply(403, "forbidden");
        return std::nullopt;
    }
    return node;
}

// The key of a sub-block: the XOR of its first eight big-endian 32-bit words
// (missing bytes count as zeros).
std::uint32_t sub_block_key(const std::string& content, std::uint64_t at)
{
    // The zero fill stands in for missing bytes, and at must not pass the end of content or the
    // subtraction would wrap. For the five bytes 01 02 03 04 01 the words are 0x01020304 and
    // 0x01000000, the other six are zero, and the key is 0x00020304.
    unsigned char window[32] = {0};
    std::memcpy(window, content.data() + at, std::min<std::uint64_t>(32, content.size() - at));
    std::uint32_t key = 0;
    for (int word = 0; word < 8; ++word)
        key ^= (std::uint32_t{window[word * 4]} << 24) | (std::uint32_t{window[word * 4 + 1]} << 16) |
               (std::uint32_t{window[word * 4 + 2]} << 8) | std::uint32_t{window[word * 4 + 3]};
    return key;
}

std::string finish(const rapidjson::StringBuffer& buffer)
{
    return std::string(buffer.GetString(), buffer.GetSize());
}

// The key covers at most the first 32 bytes of a sub-block, while the MD5 covers all of it. The
// last sub-block may be short, as substr stops at the end, and an empty master block gives no
// signatures.
std::vector<BlockStore::SubSignature> sub_signatures_of(const std::string& master)
{
    std::vector<BlockStore::SubSignature> signatures;
    for (std::uint64_t at = 0; at < master.size(); at += BlockStore::sub_block)
        signatures.push_back({sub_block_key(master, at), md5_hex(master.substr(at, BlockStore::sub_block))});
    return signatures;
}

// The master digests of a version, computed (with the sub-block signatures
// and the whole file's MD5 progress, in the same read) on the first request
// and kept; nullopt when unreadable.
std::optional<std::vector<std::string>> version_digests(RouteCall& call, std::uint64_t id,
                                                        std::uint32_t version)
{
    // Results are kept under the file id and version number together, so a newer version is
    // computed afresh instead of getting the digests of an older one.
    BlockStore& blocks = call.platform.blocks();
    if (std::optional<std::vector<std::string>> known = blocks.known_digests(id, version))
        return known;
    const std::shared_ptr<const OpenFile> file = call.platform.tree().open_content(id, version);
    if (!file)
        return std::nullopt;
    std::vector<std::string> digests;
    std::string master;
    Md5Runner whole;
    for (std::uint64_t at = 0; at < file->size(); at += BlockStore::master_block) {
        // The last block shrinks to what is left: a file of two and a half master blocks is read
        // as two full ones and a half. An empty file skips the loop and gives an empty list.
        master.resize(
            static_cast<std::size_t>(std::min<std::uint64_t>(BlockStore::master_block, file->size() - at)));
        if (!file->read_at(&master[0], master.size(), at))
            return std::nullopt;
        digests.push_back(md5_hex(master));
        // The block's number, not its byte position, is the key here. sub_block_signatures looks
        // up the offsets of its request under the same numbering.
        blocks.remember_sub_signatures(id, version, at / BlockStore::master_block, sub_signatures_of(master));
        // Progress is marked only at the end of a full master block. A short last block still goes
        // into the whole file's MD5 but leaves no mark.
        if (whole.add(master.data(), master.size()) && master.size() == BlockStore::master_block)
            whole.mark();
    }
    // Reached only when every block was read, so a failed read never leaves a partial digest list
    // behind.
    blocks.remember_digests(id, version, digests);
    // Kept for the next block upload to this version.
    if (!whole.finish().empty())
        blocks.remember_progress(id, version, whole.take_progress());
    return digests;
}

ScriptedReply master_hashes(RouteCall& call)
{
    std::optional<ScriptedReply> refused;
    const std::optional<PlatformNode> node = readable_file(call, refused);
    if (!node)
        return *refused;
    // The newest version is the last in the list, so a file node must have at least one version.
    const std::optional<std::vector<std::string>> digests =
        version_digests(call, node->id, node->versions.back().number);
    if (!digests)
        return error_reply(500, "internal_error");
    rapidjson::StringBuffer buffer;
    JsonWriter out(buffer);
    out.StartObject();
    out.Key("hashes");
    out.StartArray();
    for (const std::string& digest : *digests)
        out.String(digest.c_str());
    out.EndArray();
    out.EndObject();
    return json_reply(200, finish(buffer));
}

ScriptedReply sub_block_signatures(RouteCall& call)
{
    std::optional<ScriptedReply> refused;
    const std::optional<PlatformNode> node = readable_file(call, refused);
    if (!node)
        return *refused;
    rapidjson::Document body;
    body.Parse(call.request.body.c_str(), call.request.body.size());
    if (body.HasParseError() || !body.IsObject() || !body.HasMember("offsets") || !body["offsets"].IsArray())
        return error_reply(400, "bad_request");
    // Fixed once for the whole request, from the node copied above, so the answers for all offsets
    // describe the same version even if a newer one is added meanwhile.
    const std::uint32_t version = node->versions.back().number;
    rapidjson::StringBuffer buffer;
    JsonWriter out(buffer);
    out.StartObject();
    out.Key("hashes");
    out.StartArray();
    // An offset counts master blocks, not bytes: 3 means the block that starts at 3 *
    // master_block. The answer holds one array for each offset, in the order asked, and a repeated
    // offset is answered again.
    for (const rapidjson::Value& offset : body["offsets"].GetArray()) {
        // Returning in the middle of the array is fine, because the half-written JSON exists only
        // in the local buffer and is dropped with it.
        if (!offset.IsUint())
            return error_reply(400, "bad_request");
        // A GET of the same version has usually filled this already. Otherwise only the block
        // asked for is read, and its signatures are kept for the next request.
        std::optional<std::vector<BlockStore::SubSignature>> signatures =
            call.platform.blocks().known_sub_signatures(node->id, version, offset.GetUint());
        if (!signatures) {
            const std::optional<std::string> master = call.platform.tree().content_slice(
                node->id, offset.GetUint() * BlockStore::master_block, BlockStore::master_block, version);
            if (!master)
                return error_reply(500, "internal_error");
            signatures = sub_signatures_of(*master);
            call.platform.blocks().remember_sub_signatures(node->id, version, offset.GetUint(), *signatures);
        }
        out.StartArray();
        for (const BlockStore::SubSignature& signature : *signatures) {
            out.StartObject();
            out.Key("xor"), out.Uint(signature.key);
            out.Key("md5"), out.String(signature.md5.c_str());
            out.EndObject();
        }
        out.EndArray();
    }
    out.EndArray();
    out.EndObject();
    return json_reply(200, finish(buffer));
}

// "bytes=a-b,c-d" read into inclusive ranges inside the file; false when any is not.
bool read_ranges(const std::string& header, std::uint64_t size,
                 std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges)
{
    static const std::string prefix = "bytes=";
    if (header.compare(0, prefix.size(), prefix) != 0)
        return false;
    std::string::size_type start = prefix.size();
    // The test is <= so that an empty last piece is still looked at. In "bytes=0-1," the second
    // piece starts at 10, the length of the header, and is refused for having no dash.
    while (start <= header.size()) {
        std::string::size_type end = header.find(',', start);
        if (end == std::string::npos)
            end = header.size();
        const std::string piece = header.substr(start, end - start);
        const auto dash = piece.find('-');
        // Both ends must be given: the open forms "5-" and "-5" are refused, and so is a space
        // after a comma.
        if (dash == std::string::npos || dash == 0 || dash + 1 == piece.size() ||
            piece.find_first_not_of("0123456789-") != std::string::npos)
            return false;
        const std::uint64_t first = std::stoull(piece.substr(0, dash));
        const std::uint64_t last = std::stoull(piece.substr(dash + 1));
        // The last byte is inclusive, so it must lie below size: for 10 bytes "0-9" passes and
        // "0-10" does not. No range fits an empty file.
        if (last < first || last >= size)
            return false;
        ranges.emplace_back(first, last);
        start = end + 1;
    }
    return !ranges.empty();
}

std::string content_range(std::uint64_t first, std::uint64_t last, std::uint64_t size)
{
    return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size);
}

// Both ends are inclusive, hence the + 1: bytes 0 to 499 make a length of 500.
BodyPiece file_piece(const std::shared_ptr<const OpenFile>& file, std::uint64_t first, std::uint64_t last)
{
    BodyPiece piece;
    piece.file = file;
    piece.offset = first;
    piece.length = last - first + 1;
    return piece;
}

BodyPiece text_piece(std::string text)
{
    BodyPiece piece;
    piece.text = std::move(text);
    return piece;
}

// The content is sent from the stored file as it is read, not copied whole
// into the answer for each range asked.
ScriptedReply download(RouteCall& call)
{
    std::optional<ScriptedReply> refused;
    const std::optional<PlatformNode> node = readable_file(call, refused);
    if (!node)
        return *refused;
    const std::shared_ptr<const OpenFile> content = call.platform.tree().open_content(node->id);
    if (!content)
        return error_reply(500, "internal_error");
    // The size is taken from the opened file itself, so the ranges are checked against the content
    // that will be sent.
    const std::uint64_t size = content->size();
    ScriptedReply reply;
    const std::string range = call.request.header("Range");
    if (range.empty()) {
        // For an empty file size - 1 would wrap to the largest 64-bit value, so the answer then
        // has no piece at all.
        if (size > 0)
            reply.pieces.push_back(file_piece(content, 0, size - 1));
        reply.headers.emplace_back("Content-Type", "application/octet-stream");
        return reply;
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    if (!read_ranges(range, size, ranges)) {
        reply.status = 416;
        reply.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        return reply;
    }
    reply.status = 206;
    // A single range is sent without part headers, so the client finds its position in the
    // Content-Range of the reply itself.
    if (ranges.size() == 1) {
        reply.pieces.push_back(file_piece(content, ranges[0].first, ranges[0].second));
        reply.headers.emplace_back("Content-Type", "application/octet-stream");
        reply.headers.emplace_back("Content-Range", content_range(ranges[0].first, ranges[0].second, size));
        return reply;
    }
    reply.headers.emplace_back("Content-Type", std::string("multipart/byteranges; boundary=") + boundary);
    // Parts go out in the order asked, neither sorted nor merged, so overlapping ranges repeat
    // bytes. "bytes=0-1,10-19" gives five pieces: a part header, 2 bytes, a part header, 10 bytes
    // and the closing delimiter.
    for (const auto& part : ranges) {
        reply.pieces.push_back(
            text_piece(std::string("\r\n--") + boundary + "\r\nContent-Type: application/octet-stream\r\n" +
                       "Content-Range: " + content_range(part.first, part.second, size) + "\r\n\r\n"));
        reply.pieces.push_back(file_piece(content, part.first, part.second));
    }
    // The two dashes after the boundary mark the end of the multipart body.
    reply.pieces.push_back(text_piece(std::string("\r\n--") + boundary + "--\r\n"));
    return reply;
}

} // namespace

// HEAD needs no entry for download, as RouteTable::match falls back to GET. All three keep the
// default bearer access, because readable_file checks the rights of the signed-in account.
void add_block_routes(RouteTable& table)
{
    table.add("GET", "/api/hash/{id}", master_hashes);
    table.add("POST", "/api/hash/{id}", sub_block_signatures);
    table.add("GET", "/api/file/{id}/download", download);
}

} // namespace ruvedtest
