// The readers of the file-manager extension's requests: the JSON batches of
// the shared-memory slot and the lines of the request file, and the reader
// of the response file's entries.
#include "fuzz/fuzz_input.h"
#include "ipc/appgroupbatch.h"
#include "ipc/appgrouplines.h"
#include "ipc/appgroupregion.h"

#include <algorithm>
#include <map>
#include <vector>

namespace {

void appgroup_batch(const std::string& input)
{
    std::string id;
    std::vector<appgroup_request> requests;
    std::string why;
    if (!appgroupbatch::read_requests(input, id, requests, why)) {
        FUZZ_CHECK(requests.empty() && !why.empty());
        return;
    }
    // Taken whole: bounded, and every answer goes back under its own id.
    FUZZ_CHECK(!requests.empty() && requests.size() <= appgroupbatch::max_requests);
    std::vector<std::pair<std::string, std::string>> replies;
    for (const appgroup_request& request : requests) {
        FUZZ_CHECK(!request.id.empty() && request.id.size() <= appgroupbatch::max_id_size);
        FUZZ_CHECK(!request.command.empty() && request.command.size() <= appgroupbatch::max_command_size);
        FUZZ_CHECK(request.argument.find('\0') == std::string::npos);
        replies.emplace_back(request.id, request.argument);
    }
    std::string back_id;
    std::map<std::string, std::string> back;
    FUZZ_CHECK(appgroupbatch::read_responses(appgroupbatch::write_responses(id, replies), back_id, back));
    FUZZ_CHECK(back_id == id);
    for (const auto& reply : replies)
        FUZZ_CHECK(back.count(reply.first) == 1);
    // The program never takes its own answer back out of the slot.
    std::vector<std::uint8_t> slot(appgroupregion::region_size);
    const std::string answer = appgroupbatch::write_responses(id, replies);
    if (appgroupregion::store(slot.data(), answer)) {
        std::string taken;
        FUZZ_CHECK(!appgroupregion::take(slot.data(), appgroupregion::side::program, taken));
        FUZZ_CHECK(appgroupregion::take(slot.data(), appgroupregion::side::extension, taken) &&
                   taken == answer);
    }
}

void appgroup_lines(const std::string& input)
{
    std::vector<appgroup_request> requests;
    std::string why;
    if (!appgrouplines::read_requests(input, requests, why)) {
        FUZZ_CHECK(requests.empty());
        return;
    }
    FUZZ_CHECK(requests.size() <= appgrouplines::max_request_lines);
    std::string again;
    for (const appgroup_request& request : requests) {
        FUZZ_CHECK(request.id.find('|') == std::string::npos &&
                   request.command.find('|') == std::string::npos);
        again += appgrouplines::request_line(request);
    }
    // Written back, the lines read as the same requests.
    std::vector<appgroup_request> reread;
    FUZZ_CHECK(appgrouplines::read_requests(again, reread, why) && reread.size() == requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i)
        FUZZ_CHECK(reread[i].id == requests[i].id && reread[i].command == requests[i].command &&
                   reread[i].argument == requests[i].argument);
}

void appgroup_responses(const std::string& input)
{
    // The input as a response file; the id of its first line looked up.
    const std::string::size_type bar = input.find('|');
    const std::string id = input.substr(0, bar == std::string::npos ? 0 : std::min<std::size_t>(bar, 128));
    std::string reply;
    if (appgrouplines::find_response(input, id, reply))
        FUZZ_CHECK(reply.size() <= input.size());
    // An entry whose reply holds no line opening another entry reads back whole.
    const std::string text = input.substr(0, 200);
    if (text.find('_') == std::string::npos && text.find('\n') == std::string::npos) {
        FUZZ_CHECK(appgrouplines::find_response(appgrouplines::response_entry("1_1", text), "1_1", reply));
        FUZZ_CHECK(reply == text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input = fuzzinput::text(data, size);
    appgroup_batch(input);
    appgroup_lines(input);
    appgroup_responses(input);
    return 0;
}
