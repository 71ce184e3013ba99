/*
 * Uploads a file to the platform as one PUT body assembled on the fly: the block request header,
 * the copy requests, a chunk for each file interval to be added, and a closing 0xFF byte. An
 * upload call fills a request record, queues the PUT and runs process_requests, during which the
 * read callback pulls bytes from that record and moves its positions forward. A resumed upload
 * sends chunks only, starting some bytes into them. Both paths share the chunk streaming, the
 * header lines and the progress context. A record must stay filled until process_requests has
 * returned, and is reset straight afterwards.
 */
#include "http/block_http_client.h"
#include "http/callbacks_swap.h"

#include "MiscClasses/containers.h"
#include "MiscClasses/conversions.h"
#include "MiscClasses/fileaccess.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "http/fileanswerparser.h"
#include "http/transferprogresssink.h"
#include "http/transfertimer.h"

#include <QString>
#include <algorithm>
#include <cstring>
#include <type_traits>

namespace {

// Header lines whose value is a secret are logged without it.
std::string loggable_header(const std::string& line)
{
    // The name is compared in lower case, so "Set-Cookie: a=b" is logged as "Set-Cookie: ***". A
    // line without a colon, such as a status line, is logged whole.
    const auto colon = line.find(':');
    if (colon == std::string::npos)
        return line;
    const std::string name = conversions::to_lower(line.substr(0, colon));
    if (name == "set-cookie" || name == "cookie" || name == "authorization" || name == "token" ||
        name == "proxy-authorization")
        return line.substr(0, colon + 1) + " ***";
    return line;
}

// Reads exactly `length` bytes of the file from `start`; false otherwise.
bool read_range(const std::string& path, std::uint64_t start, std::uint32_t length, unsigned char* out)
{
    fileaccess file;
    if (!file.open(path, fileopenmode::READ, filesharemode::SHARE_ALL, filecreatemode::OPEN_EXISTING))
        return false;
    bool ok = file.seek(static_cast<std::int64_t>(start), filemovemode::BEGIN);
    std::uint32_t done = 0;
    // A read may deliver less than asked, hence the loop. A read of zero bytes counts as failure,
    // so a file that has become shorter than the interval ends the loop instead of spinning in it.
    while (ok && done < length) {
        std::size_t got = 0;
        ok = file.read(out + done, length - done, &got) && got > 0;
        done += static_cast<std::uint32_t>(got);
    }
    file.close();
    return ok && done == length;
}

// Builds the chunk of one interval: 0x00, start (8 bytes), length (4 bytes), the bytes.
bool build_chunk(const std::string& path, const blockinterval& interval,
                 std::unique_ptr<unsigned char[]>& chunk, std::uint32_t& chunk_length)
{
    // Both interval ends are inclusive: start 0 and end 99 give 100 bytes. The length travels in 4
    // bytes and the whole chunk is held in memory, so an interval with its prefix has to stay
    // below 4 GiB.
    const auto length = static_cast<std::uint32_t>(interval.end - interval.start + 1);
    chunk_length = length + block_http_client::chunk_prefix;
    chunk.reset(new unsigned char[chunk_length]);
    chunk[0] = 0x00;
    conversions::uint64_to_array(interval.start, chunk.get() + 1);
    // The length sits at offset 9, after the mark byte and the 8 bytes of the start; the file
    // bytes follow at offset 13.
    conversions::uint32_to_array(length, chunk.get() + 9);
    return read_range(path, interval.start, length, chunk.get() + block_http_client::chunk_prefix);
}

// Copies what is left of a block into the room; returns bytes copied.
std::size_t hand_out(const unsigned char* data, std::uint32_t size, std::uint32_t& position, char* out,
                     std::size_t room)
{
    // The position lives in the record, so a block larger than the room continues at the same byte
    // on the next callback. A block already handed out gives 0 bytes.
    const std::size_t n = std::min<std::size_t>(room, size - position);
    std::memcpy(out, data + position, n);
    position += static_cast<std::uint32_t>(n);
    return n;
}

// Streams the chunks of the remaining intervals, then the end mark.
template <class Record>
std::size_t stream_chunks(Record& r, char* buffer, std::size_t room, std::size_t written)
{
    while (written < room) {
        // A chunk is loaded only when the previous one has been handed out, so at most one
        // interval is in memory at a time.
        if (!r.chunk) {
            if (r.next_interval >= r.interval_count) {
                // The end mark is a single byte and needs the free room that the loop condition
                // has just checked. With a full buffer it goes out on the next call.
                buffer[written++] = static_cast<char>(0xFF);
                return written;
            }
            const blockinterval* interval = (*r.intervals)[r.next_interval++];
            // A chunk that can't be read in full aborts the transfer, even if this call has
            // already written bytes: the announced length could no longer be met.
            if (!build_chunk(r.path, *interval, r.chunk, r.chunk_length))
                return CURL_READFUNC_ABORT;
            r.chunk_position = 0;
            // Compiled for the resume record only. What is left of skip is smaller than this
            // chunk, so it becomes the starting position, and it is cleared so that later chunks
            // start at their first byte.
            if constexpr (std::is_same<Record, block_http_client::resume_request_data>::value) {
                if (r.skip != 0) {
                    r.chunk_position = static_cast<std::uint32_t>(r.skip);
                    r.skip = 0;
                }
            }
        }
        written +=
            hand_out(r.chunk.get(), r.chunk_length, r.chunk_position, buffer + written, room - written);
        if (r.chunk_position == r.chunk_length) {
            r.chunk.reset();
            r.chunk_position = 0;
            r.chunk_length = 0;
        }
    }
    return written;
}

} // namespace

// This record owns its interval list and releases it here, whereas header and copies belong to the
// caller and are only forgotten. Calling it twice is harmless because the pointer is nulled.
void block_http_client::first_request_data::reset()
{
    path.clear();
    header = nullptr;
    header_position = 0;
    copies = nullptr;
    copies_position = 0;
    if (intervals) {
        containers::free_container(*intervals);
        delete intervals;
        intervals = nullptr;
    }
    interval_count = 0;
    next_interval = 0;
    chunk.reset();
    chunk_position = 0;
    chunk_length = 0;
}

// The intervals are borrowed from the caller of resume_task, so the pointer is dropped without
// freeing anything.
void block_http_client::resume_request_data::reset()
{
    path.clear();
    intervals = nullptr;
    interval_count = 0;
    next_interval = 0;
    chunk.reset();
    chunk_position = 0;
    chunk_length = 0;
    skip = 0;
}

// Only the base settings are copied. The records hold raw pointers and an owned list, so sharing
// them would free that list twice; the copy starts with empty records.
block_http_client::block_http_client(const block_http_client& other) : basic_http_client(other)
{
    init_members();
}

block_http_client& block_http_client::operator=(const block_http_client& other)
{
    if (this != &other) {
        basic_http_client::operator=(other);
        init_members();
    }
    return *this;
}

void block_http_client::init_members()
{
    first_request.reset();
    resume_request.reset();
}

// Must match byte for byte what first_request_callback produces. A header of 10 bytes, copies of
// 20 and one interval from 0 to 99 give 10 + 20 + (13 + 100) + 1 = 144, the last 1 being the end
// mark.
std::uint64_t block_http_client::content_length_of(const blockrequest* header, const blockrequest* copies,
                                                   const std::vector<blockinterval*>& intervals)
{
    std::uint64_t length = (header ? header->size : 0) + (copies ? copies->size : 0);
    for (const blockinterval* interval : intervals)
        length += chunk_prefix + (interval->end - interval->start + 1);
    return length + 1;
}

std::list<std::string> block_http_client::header_lines(const std::list<std::string>* headers) const
{
    std::list<std::string> lines;
    if (headers)
        lines.insert(lines.end(), headers->begin(), headers->end());
    // The bearer token goes out here under the header name "Token", and only when one is set.
    if (!bearer_token.empty())
        lines.push_back("Token: " + bearer_token);
    lines.push_back("Accept: application/json");
    lines.push_back("Content-Type: application/octet-stream");
    lines.insert(lines.end(), additional_headers.begin(), additional_headers.end());
    lines.push_back(account_header());
    return lines;
}

// Called when an answer passed the header checks but the parser returned nothing. The operation
// text is appended directly after the status text, so callers pass it with a leading space.
void block_http_client::log_unparsed_answer(const std::string& request_path, const http_response& response,
                                            const char* operation) const
{
    internationalizationmanager* texts = internationalizationmanager::get_instance();
    const std::string rule = texts->get_translation_for("TV2_LONG_LOG_MSG_HEADER");
    std::string text =
        "\n" + rule + "\n" + base_url + loggable_path(request_path) + "\n\n" +
        texts->get_translation_for("TV2_HTTP_STATUS_CODE", std::to_string(response.http_code)) + operation +
        "\n";
    for (const std::string& line : response.headers)
        text += loggable_header(line) + "\n";
    text += response.body + "\n" + rule;
    logger::get_instance()->log(text, LoggingLevel::ERROR, guilogging::NO_GUI);
}

bool block_http_client::queue_block_request(http_client::data_fn read_function, void* record,
                                            const char* caller, const std::string& request_path,
                                            const std::list<std::string>* headers,
                                            unsigned long content_length, unsigned int& id)
{
    // An empty URL means target_url refused the path; nothing is queued and id stays untouched.
    const std::string url = target_url(request_path, caller);
    if (url.empty())
        return false;
    http_client::http_callback installed;
    installed.read_function = read_function;
    installed.read_data = record;
    installed.seek_function = &block_http_client::seek_callback;
    installed.progress_function = &basic_http_client::progress_callback;
    installed.progress_data = &progress;
    // The callbacks have to be on the client when async_request runs, so the swap is declared
    // before it and lives until the function returns.
    const callbacks_swap swap(client, installed);
    const std::list<std::string> lines = header_lines(headers);
    return client.async_request(id, url, http_client::PUT, &lines, content_length);
}

FileInfoCustom* block_http_client::upload_file_by_blocks(int task_id, const std::string& path,
                                                         const std::string& request_path,
                                                         const std::list<std::string>* headers,
                                                         blockrequest* header, blockrequest* copies,
                                                         std::vector<blockactionbase*>* actions)
{
    static const char* const function = "block_http_client::upload_file_by_blocks()";
    const std::vector<blockactionbase*> no_actions;
    std::vector<blockinterval*>* intervals = nullptr;
    // Without an interval source, a request that adds no blocks can still be sent, with an empty
    // list. If there are actions, intervals stays null and the upload ends before anything is
    // sent.
    if (const std::shared_ptr<block_interval_source> source = block_interval_source_slot().get())
        intervals = source->get_intervals_from_add_blocks(actions ? *actions : no_actions);
    else if (!actions || actions->empty())
        intervals = new std::vector<blockinterval*>();
    if (!intervals)
        return nullptr;
    const std::uint64_t content_length = content_length_of(header, copies, *intervals);

    first_request.reset();
    transfer_progress::setTransferSize(QString::fromStdString(path), content_length);
    transfertimer timer(task_id, path, static_cast<unsigned long>(content_length), 1);
    timer.start();
    // The progress context points to the local timer, so the transfer has to finish within this
    // call. The false selects the upload totals.
    progress = progress_context{this, &timer, false, 0};
    first_request.path = path;
    first_request.header = header;
    first_request.copies = copies;
    // From here the record owns the list, and each way out below goes through
    // first_request.reset() to free it.
    first_request.intervals = intervals;
    first_request.interval_count = static_cast<std::uint32_t>(intervals->size());

    unsigned int id = 0;
    if (!queue_block_request(&block_http_client::first_request_callback, &first_request,
                             "block_http_client::upload_file_by_blocks", request_path, headers,
                             static_cast<unsigned long>(content_length), id)) {
        first_request.reset();
        timer.stop();
        return nullptr;
    }
    client.process_requests();
    std::unique_ptr<http_response> response(client.get_response(id));
    // Record and timer are finished before throw_if_interrupted, which may leave the function by
    // exception.
    first_request.reset();
    timer.stop();
    if (!response)
        response.reset(new http_response());
    // Checked before the response is judged, so a stop request reaches the caller as such and not
    // as a failed transfer.
    throw_if_interrupted(function);

    if (response->result == 0 && check_response_headers(response->headers, nullptr) &&
        response->http_code == 200) {
        // A null return covers an unreadable answer too, not just a transfer that can be resumed;
        // the log entry tells them apart.
        FileInfoCustom* file = file_answer_parser::parse(response->body);
        if (!file)
            log_unparsed_answer(request_path, *response, " upload_file_by_blocks()");
        return file;
    }
    if (response->http_code == 403)
        throw tolvaneexception(6, "", function);
    // A lost connection or a time-out leaves the platform's task with what it
    // received: the caller resumes it.
    if (response->result == 1 || response->result == 4)
        return nullptr;
    // An HTTP status is reported only if the transfer itself succeeded: an answer of 500 gives
    // 500, another transport failure gives 0. A 200 whose required headers are missing also ends
    // here, with status 200.
    const unsigned int status = response->result == 0 ? response->http_code : 0;
    throw tolvaneexception(0, std::to_string(status), function)
        .add_data<unsigned int>(containerkeys::EX_HTTP_CODE, status);
}

// Sends the chunks again from byte skip onwards, counted from the first chunk byte without header
// and copies. The caller supplies content_length, which has to equal the remaining bytes plus the
// end mark: two chunks of 113 bytes with skip 150 leave 226 - 150 + 1 = 77. Apart from a stop
// request, failures seen here come back as null instead of an exception.
FileInfoCustom* block_http_client::resume_task(int task_id, const std::string& path,
                                               const std::string& request_path,
                                               const std::list<std::string>* headers, unsigned long skip,
                                               std::vector<blockinterval*>* intervals,
                                               unsigned long content_length)
{
    if (!intervals)
        return nullptr;
    resume_request.reset();
    transfertimer timer(task_id, path, content_length, 1);
    timer.start();
    progress = progress_context{this, &timer, false, 0};
    resume_request.path = path;
    resume_request.intervals = intervals;
    resume_request.interval_count = static_cast<std::uint32_t>(intervals->size());
    resume_request.skip = skip;

    unsigned int id = 0;
    if (!queue_block_request(&block_http_client::resume_request_callback, &resume_request,
                             "block_http_client::resume_task", request_path, headers, content_length, id)) {
        resume_request.reset();
        timer.stop();
        return nullptr;
    }
    client.process_requests();
    std::unique_ptr<http_response> response(client.get_response(id));
    resume_request.reset();
    timer.stop();
    throw_if_interrupted("block_http_client::resume_task()");
    if (!response || response->result != 0 || !check_response_headers(response->headers, nullptr))
        return nullptr;
    // The status code isn't examined here; whether the body parses decides the outcome.
    FileInfoCustom* file = file_answer_parser::parse(response->body);
    if (!file)
        log_unparsed_answer(request_path, *response, " resume_task()");
    return file;
}

std::size_t block_http_client::first_request_callback(char* buffer, std::size_t size, std::size_t count,
                                                      void* record)
{
    auto* r = static_cast<first_request_data*>(record);
    if (!buffer || !r)
        return CURL_READFUNC_ABORT;
    const std::size_t room = size * count;
    if (room == 0)
        return 0;
    std::size_t written = 0;
    // Header and copies are tried on each call, and once used up they add 0 bytes, so the
    // positions alone keep the order header, copies, chunks.
    if (r->header)
        written += hand_out(r->header->data, r->header->size, r->header_position, buffer, room);
    if (written == room)
        return written;
    if (r->copies)
        written +=
            hand_out(r->copies->data, r->copies->size, r->copies_position, buffer + written, room - written);
    if (written == room)
        return written;
    // An empty list is valid and yields just the end mark, while a null one aborts.
    if (!r->intervals)
        return CURL_READFUNC_ABORT;
    return stream_chunks(*r, buffer, room, written);
}

std::size_t block_http_client::resume_request_callback(char* buffer, std::size_t size, std::size_t count,
                                                       void* record)
{
    auto* r = static_cast<resume_request_data*>(record);
    if (!buffer || !r || !r->intervals)
        return CURL_READFUNC_ABORT;
    const std::size_t room = size * count;
    if (room == 0)
        return 0;
    // Runs on the first call that has room, before any chunk is loaded. With two chunks of 113
    // bytes and skip 150, the first is dropped, 37 remain, and stream_chunks starts the second at
    // byte 37, past its 13 prefix bytes and 24 file bytes. Afterwards skip is 0 and later calls go
    // straight to streaming.
    if (r->skip != 0) {
        // Skip the chunks the platform already holds whole.
        r->next_interval = 0;
        while (r->next_interval < r->interval_count) {
            const blockinterval* interval = (*r->intervals)[r->next_interval];
            const std::uint64_t whole = chunk_prefix + (interval->end - interval->start + 1);
            if (r->skip < whole)
                break;
            r->skip -= whole;
            ++r->next_interval;
        }
    }
    return stream_chunks(*r, buffer, room, 0);
}

// The records only move forward and free each finished chunk, so libcurl is told that the body
// can't be rewound.
int block_http_client::seek_callback(void*, curl_off_t, int)
{
    return CURL_SEEKFUNC_CANTSEEK;
}
