// Block signatures of a platform file and ranged reads of its content.
#include "MiscClasses/containers.h"
#include "MiscClasses/fileaccess.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/tolvaneexception.h"
#include "api/apifunctions.h"
#include "api/http_status_map.h"
#include "api/jsonparsing.h"
#include "http/httpmethods.h"
#include <cstring>

#include <memory>

namespace {

std::string file_path(long long file_id, const char* tail)
{
    return "/api/file/" + std::to_string(file_id) + tail;
}

// Offsets 0 and 4096 give { "offsets": [0, 4096] }; an empty vector gives an empty array, which is
// still valid JSON.
std::string offsets_body(const std::vector<std::uint32_t>& offsets)
{
    std::string body = "{ \"offsets\": [";
    for (std::size_t i = 0; i < offsets.size(); ++i)
        body += (i == 0 ? "" : ", ") + std::to_string(offsets[i]);
    return body + "] }";
}

[[noreturn]] void refuse(int type, const char* function)
{
    throw tolvaneexception(type, "", function);
}

// A 403 refuses the request (type 6), its line written.
void refuse_if_forbidden(unsigned int status, const char* line, const char* function)
{
    // read_status gives true for the 403 row and the default false for another status, so the
    // caller then goes on to its own fallback result.
    if (read_status(status, {{403, true, line}}, false))
        refuse(6, function);
}

// Stops the client's interruptions again on every exit.
struct interruptions_scope
{
    // The client is held by reference and must outlive the scope. Copying is deleted because a
    // copy's destructor would switch interruptions off while the first scope still runs.
    explicit interruptions_scope(basic_http_client& client) : client(client)
    {
        client.set_interruptions(true);
    }
    ~interruptions_scope() { client.set_interruptions(false); }
    interruptions_scope(const interruptions_scope&) = delete;
    interruptions_scope& operator=(const interruptions_scope&) = delete;
    basic_http_client& client;
};

// Whether the Content-Range of a 206 answer is exactly the interval.
bool exact_range(const http_response& response, const blockinterval& interval)
{
    std::string range;
    unsigned long first = 0, last = 0, total = 0;
    // Both ends are inclusive and last must lie below the total: for the interval 100 to 199,
    // "bytes 100-199/500" passes, while 100-150/500 or a total of 199 does not. The header name is
    // put back before the value for get_content_range.
    return httpmethods::get_header(response.headers, "Content-Range", &range) &&
           httpmethods::get_content_range("Content-Range: " + range, first, last, total) &&
           first == interval.start && last == interval.end && last < total;
}

// The single part of a 206 answer, only when its Content-Range is exactly the interval.
std::list<httpchunk*>* single_part(const http_response& response, const blockinterval& interval)
{
    // Inclusive ends, hence the + 1: 100 to 199 is 100 bytes. The body must have just that size
    // before it is copied, or memcpy could read past it.
    const std::uint64_t length = interval.end - interval.start + 1;
    if (!exact_range(response, interval) || response.body.size() != length) {
        logger::error_log("[API] get_file_parts : plage recue differente de la plage demandee");
        return nullptr;
    }
    auto* chunk = new httpchunk();
    chunk->data = new unsigned char[length];
    std::memcpy(chunk->data, response.body.data(), length);
    chunk->size = length;
    chunk->offset = interval.start;
    // The list, the chunk and its new[] buffer now belong to the caller.
    return new std::list<httpchunk*>{chunk};
}

std::string range_piece(const blockinterval& interval)
{
    return std::to_string(interval.start) + "-" + std::to_string(interval.end);
}

// Intervals 0 to 99 and 200 to 299 give "Range: bytes=0-99,200-299". The pointers are dereferenced
// directly, so none may be null.
std::string range_header(const std::vector<blockinterval*>& intervals)
{
    std::string range = "Range: bytes=";
    for (std::size_t i = 0; i < intervals.size(); ++i)
        range += (i == 0 ? "" : ",") + range_piece(*intervals[i]);
    return range;
}

// True for a 206 answer; 403 throws type 6 and 409 type 19; anything else is logged.
bool is_partial_answer(const http_response& response)
{
    if (response.http_code == 206)
        return true;
    // A 200 has its own log line but yields 0 like an unknown status, so the result is false: by
    // HTTP such an answer carries the whole file, not the range. The nonzero values double as the
    // exception type thrown below.
    const int refusal = read_status(response.http_code,
                                    {{403, 6, "[API] (403) get_file_parts - Droits insuffisants."},
                                     {409, 19, "[API] (409) get_file_parts", status_line::debug},
                                     {200, 0, "[API] (200) get_file_parts200"}},
                                    0, std::to_string(response.http_code),
                                    "[API] (!206) get_file_parts - Erreur inconnue - {}");
    if (refusal != 0)
        refuse(refusal, "apifunctions::get_file_parts()");
    return false;
}

// The parts of a multipart answer, only when they are the intervals, in order.
std::list<httpchunk*>* several_parts(const http_response& response,
                                     const std::vector<blockinterval*>& intervals)
{
    const std::string boundary = httpmethods::get_chunk_separator(response.headers);
    if (boundary.empty() || response.body.empty())
        return nullptr;
    std::list<httpchunk*>* parts =
        httpmethods::get_parts(response.body.data(), response.body.size(), boundary);
    if (!parts)
        return nullptr;
    // Equal counts are required first, which keeps wanted from running past the end of intervals
    // in the loop. Merged or reordered ranges are therefore refused: parts at 200 then 0 do not
    // match intervals asked as 0 then 200.
    bool exact = parts->size() == intervals.size();
    auto wanted = intervals.begin();
    for (auto part = parts->begin(); exact && part != parts->end(); ++part, ++wanted)
        exact = (*part)->offset == (*wanted)->start && (*part)->size == (*wanted)->end - (*wanted)->start + 1;
    if (!exact) {
        logger::error_log("[API] get_file_parts : plages recues differentes des plages demandees");
        // get_parts handed the list over, so a refused one has to be freed here; an accepted one
        // passes to the caller.
        containers::free_chunks_list(parts);
        return nullptr;
    }
    return parts;
}

} // namespace

// The returned object belongs to the caller. A 403 throws, and another status than 200 gives null.
md5hashlist* apifunctions::get_md5_hashes(long long file_id) const
{
    std::unique_ptr<http_response> response(call(http_client::GET, "/api/hash/" + std::to_string(file_id)));
    if (response->http_code == 200)
        return jsonparsing::get_md5_hashes(response->body);
    refuse_if_forbidden(response->http_code,
                        "[API] (403) Impossible de recuperer le md5. Les droits sont insuffisants.",
                        "apifunctions::get_md5_hashes()");
    return nullptr;
}

signaturetable* apifunctions::get_xor_and_md5_sigs(long long file_id,
                                                   const std::vector<std::uint32_t>& offsets) const
{
    std::unique_ptr<http_response> response(
        call(http_client::POST, "/api/hash/" + std::to_string(file_id), offsets_body(offsets)));
    if (response->http_code == 200)
        return jsonparsing::get_xor_and_md5(response->body, offsets);
    refuse_if_forbidden(response->http_code,
                        "[API] (403)Droits insuffisants lors de la recuperation du md5 (xor)",
                        "apifunctions::get_xor_and_md5_sigs()");
    return nullptr;
}

std::vector<std::vector<std::string>>*
apifunctions::get_md5_for_sub_blocks(long long file_id, const std::vector<std::uint32_t>& offsets) const
{
    std::unique_ptr<http_response> response(
        call(http_client::POST, "/api/hash/" + std::to_string(file_id), offsets_body(offsets)));
    if (response->http_code == 200)
        return jsonparsing::get_md5_for_sub_blocks(response->body, offsets.size());
    refuse_if_forbidden(response->http_code,
                        "[API] (403) Droits insuffisants lors de la recuperation du md5 (sub blocks)",
                        "apifunctions::get_md5_for_sub_blocks()");
    logger::log("[API] get_md5_for_sub_blocks code de retour inattendu : " +
                std::to_string(response->http_code));
    return nullptr;
}

std::list<httpchunk*>* apifunctions::get_file_parts(long long file_id,
                                                    const std::vector<blockinterval*>& intervals,
                                                    transfertimer* timer) const
{
    // Without this the header would end at "bytes=" with no range in it.
    if (intervals.empty())
        return nullptr;
    const std::list<std::string> headers{range_header(intervals)};
    std::unique_ptr<http_response> response;
    try {
        // Interruptions are on for the request alone; the scope ends before the status is
        // examined, and on an exception too.
        const interruptions_scope scope(api_client);
        response.reset(api_client.request(file_path(file_id, "/download"), http_client::GET, &headers, "",
                                          timer, basic_http_client::JSON));
    } catch (tolvaneexception& e) {
        throw e.add_function_call("apifunctions::get_file_parts()");
    }
    if (!is_partial_answer(*response))
        return nullptr;
    // By HTTP, a single range comes back as the plain body with a Content-Range header, several as
    // a multipart body.
    return intervals.size() == 1 ? single_part(*response, *intervals.front())
                                 : several_parts(*response, intervals);
}

namespace {

// Where the bytes of a ranged answer go: the target file from the range's
// start, never past its end.
struct range_writer
{
    // Both references must outlive the transfer. The count in written covers the bytes accepted so
    // far and never exceeds length, which the subtraction in receive relies on.
    fileaccess& target;
    std::uint64_t start;
    std::uint64_t length;
    const std::function<void(const char*, std::size_t)>& wrote;
    std::uint64_t written = 0;
    bool failed = false;

    static std::size_t receive(char* data, std::size_t size, std::size_t count, void* context)
    {
        auto* self = static_cast<range_writer*>(context);
        const std::size_t n = size * count;
        // The bound is tested before write_at, so an oversized block writes nothing: with length
        // 100 and written 90, 10 bytes are taken and 11 refused.
        if (n > self->length - self->written ||
            !self->target.write_at(self->start + self->written, data, n)) {
            self->failed = true;
            return 0; // ends the transfer
        }
        self->written += n;
        // An empty function is accepted here, and calling one would throw. The callback sees bytes
        // only after the target has taken them.
        if (self->wrote)
            self->wrote(data, n);
        return n;
    }
};

} // namespace

// The bytes go into target as they arrive, so false or an exception can leave part of the range
// already overwritten. Only true means that the range is complete.
bool apifunctions::write_file_range(long long file_id, const blockinterval& interval, transfertimer* timer,
                                    fileaccess& target,
                                    const std::function<void(const char*, std::size_t)>& wrote) const
{
    const std::list<std::string> headers{"Range: bytes=" + range_piece(interval)};
    range_writer writer{target, interval.start, interval.end - interval.start + 1, wrote};
    std::unique_ptr<http_response> response;
    try {
        const interruptions_scope scope(api_client);
        response.reset(api_client.request_into(file_path(file_id, "/download"), http_client::GET, &headers,
                                               timer, basic_http_client::JSON, &range_writer::receive,
                                               &writer));
    } catch (tolvaneexception& e) {
        throw e.add_function_call("apifunctions::write_file_range()");
    }
    if (!is_partial_answer(*response))
        return false;
    // Three separate checks: a refused write, a transfer that stopped short, and a Content-Range
    // for another interval of the same length, which the byte count alone would miss.
    if (writer.failed || writer.written != writer.length || !exact_range(*response, interval)) {
        logger::error_log("[API] get_file_parts : plage recue differente de la plage demandee");
        return false;
    }
    return true;
}

// Asks for the download path with HEAD, so no content is sent back. empty_download and
// copy_download call it when the destination is made without fetching any bytes.
bool apifunctions::fake_download(long long file_id) const
{
    std::unique_ptr<http_response> response(call(http_client::HEAD, file_path(file_id, "/download")));
    if (response->http_code == 200 || response->http_code == 204)
        return true;
    refuse_if_forbidden(response->http_code,
                        "[API] (403) Impossible de simuler un telechargement. Droits insuffisants.",
                        "apifunctions::fake_download()");
    return false;
}
