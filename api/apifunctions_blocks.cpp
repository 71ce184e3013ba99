// Block signatures of a platform file and ranged reads of its content.
#include "MiscClasses/containers.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/tolvaneexception.h"
#include "api/apifunctions.h"
#include "api/jsonparsing.h"
#include "http/httpmethods.h"
#include <cstring>

#include <memory>

namespace {

std::string file_path(long long file_id, const char* tail)
{
    return "/api/file/" + std::to_string(file_id) + tail;
}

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

// Stops the client's interruptions again on every exit.
struct interruptions_scope
{
    explicit interruptions_scope(basic_http_client& client) : client(client)
    {
        client.set_interruptions(true);
    }
    ~interruptions_scope() { client.set_interruptions(false); }
    interruptions_scope(const interruptions_scope&) = delete;
    interruptions_scope& operator=(const interruptions_scope&) = delete;
    basic_http_client& client;
};

// The single part of a 206 answer, only when its Content-Range is exactly the interval.
std::list<httpchunk*>* single_part(const http_response& response, const blockinterval& interval)
{
    std::string range;
    unsigned long first = 0, last = 0, total = 0;
    const std::uint64_t length = interval.end - interval.start + 1;
    if (!httpmethods::get_header(response.headers, "Content-Range", &range) ||
        !httpmethods::get_content_range("Content-Range: " + range, first, last, total) ||
        first != interval.start || last != interval.end || last >= total || response.body.size() != length) {
        logger::error_log("[API] get_file_parts : plage recue differente de la plage demandee");
        return nullptr;
    }
    auto* chunk = new httpchunk();
    chunk->data = new unsigned char[length];
    std::memcpy(chunk->data, response.body.data(), length);
    chunk->size = length;
    chunk->offset = interval.start;
    return new std::list<httpchunk*>{chunk};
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
    bool exact = parts->size() == intervals.size();
    auto wanted = intervals.begin();
    for (auto part = parts->begin(); exact && part != parts->end(); ++part, ++wanted)
        exact = (*part)->offset == (*wanted)->start && (*part)->size == (*wanted)->end - (*wanted)->start + 1;
    if (!exact) {
        logger::error_log("[API] get_file_parts : plages recues differentes des plages demandees");
        containers::free_chunks_list(parts);
        return nullptr;
    }
    return parts;
}

} // namespace

md5hashlist* apifunctions::get_md5_hashes(long long file_id) const
{
    std::unique_ptr<http_response> response(call(http_client::GET, "/api/hash/" + std::to_string(file_id)));
    if (response->http_code == 200)
        return jsonparsing::get_md5_hashes(response->body);
    if (response->http_code == 403) {
        logger::error_log("[API] (403) Impossible de recuperer le md5. Les droits sont insuffisants.");
        refuse(6, "apifunctions::get_md5_hashes()");
    }
    return nullptr;
}

signaturetable* apifunctions::get_xor_and_md5_sigs(long long file_id,
                                                   const std::vector<std::uint32_t>& offsets) const
{
    std::unique_ptr<http_response> response(
        call(http_client::POST, "/api/hash/" + std::to_string(file_id), offsets_body(offsets)));
    if (response->http_code == 200)
        return jsonparsing::get_xor_and_md5(response->body, offsets);
    if (response->http_code == 403) {
        logger::error_log("[API] (403)Droits insuffisants lors de la recuperation du md5 (xor)");
        refuse(6, "apifunctions::get_xor_and_md5_sigs()");
    }
    return nullptr;
}

std::vector<std::vector<std::string>>*
apifunctions::get_md5_for_sub_blocks(long long file_id, const std::vector<std::uint32_t>& offsets) const
{
    std::unique_ptr<http_response> response(
        call(http_client::POST, "/api/hash/" + std::to_string(file_id), offsets_body(offsets)));
    if (response->http_code == 200)
        return jsonparsing::get_md5_for_sub_blocks(response->body, offsets.size());
    if (response->http_code == 403) {
        logger::error_log("[API] (403) Droits insuffisants lors de la recuperation du md5 (sub blocks)");
        refuse(6, "apifunctions::get_md5_for_sub_blocks()");
    }
    logger::log("[API] get_md5_for_sub_blocks code de retour inattendu : " +
                std::to_string(response->http_code));
    return nullptr;
}

std::list<httpchunk*>* apifunctions::get_file_parts(long long file_id,
                                                    const std::vector<blockinterval*>& intervals,
                                                    transfertimer* timer) const
{
    if (intervals.empty())
        return nullptr;
    std::string range = "Range: bytes=";
    for (std::size_t i = 0; i < intervals.size(); ++i)
        range += (i == 0 ? "" : ",") + std::to_string(intervals[i]->start) + "-" +
                 std::to_string(intervals[i]->end);
    const std::list<std::string> headers{range};
    std::unique_ptr<http_response> response;
    try {
        const interruptions_scope scope(api_client);
        response.reset(api_client.request(file_path(file_id, "/download"), http_client::GET, &headers, "",
                                          timer, basic_http_client::JSON));
    } catch (tolvaneexception& e) {
        throw e.add_function_call("apifunctions::get_file_parts()");
    }
    switch (response->http_code) {
    case 403:
        logger::error_log("[API] (403) get_file_parts - Droits insuffisants.");
        refuse(6, "apifunctions::get_file_parts()");
    case 409:
        logger::get_instance()->log("[API] (409) get_file_parts", LoggingLevel::DEBUG, guilogging::NO_GUI);
        refuse(19, "apifunctions::get_file_parts()");
    case 206:
        return intervals.size() == 1 ? single_part(*response, *intervals.front())
                                     : several_parts(*response, intervals);
    case 200:
        logger::error_log("[API] (200) get_file_parts" + std::to_string(response->http_code));
        return nullptr;
    default:
        logger::error_log("[API] (!206) get_file_parts - Erreur inconnue - " +
                          std::to_string(response->http_code));
        return nullptr;
    }
}

bool apifunctions::fake_download(long long file_id) const
{
    std::unique_ptr<http_response> response(call(http_client::HEAD, file_path(file_id, "/download")));
    if (response->http_code == 200 || response->http_code == 204)
        return true;
    if (response->http_code == 403) {
        logger::error_log("[API] (403) Impossible de simuler un telechargement. Droits insuffisants.");
        refuse(6, "apifunctions::fake_download()");
    }
    return false;
}
