#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

// One request of the file-manager extension: its id, the command name and
// the argument text (the request's paths joined with ";").
struct appgroup_request
{
    std::string id;
    std::string command;
    std::string argument;
};

// The JSON batches of the shared-memory slot. A batch is taken whole or
// refused whole: one bad element refuses every request of it.
namespace appgroupbatch {

constexpr std::size_t max_requests = 10;
constexpr std::size_t max_id_size = 128;
constexpr std::size_t max_command_size = 64;
// A path longer than Linux takes cannot name anything of ours.
constexpr std::size_t max_path_size = 4096;

// Reads a request batch; false (and why) when the text is not one.
bool read_requests(const std::string& payload, std::string& batch_id, std::vector<appgroup_request>& requests,
                   std::string& why);
// Compact JSON: {"batchId": ..., "responses": {id: reply, ...}}; a repeated
// id keeps its last reply.
std::string write_responses(const std::string& batch_id,
                            const std::vector<std::pair<std::string, std::string>>& replies);

// Whether the text is a JSON object holding `member` (the slot's two
// directions: "requests" and "responses").
bool is_object_with(const std::string& payload, const char* member);

// The extension's side, as it builds requests and reads answers.
struct client_request
{
    std::string id;
    std::string command;
    std::vector<std::string> paths;
};
std::string write_requests(const std::string& batch_id, const std::vector<client_request>& requests);
bool read_responses(const std::string& payload, std::string& batch_id,
                    std::map<std::string, std::string>& replies);

} // namespace appgroupbatch
