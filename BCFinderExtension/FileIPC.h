#pragma once

#include <chrono>
#include <string>
#include <vector>

// The file channel: request lines appended under flock to
// "IPC/bcdrive_requests.txt" (the program renames the file before reading
// it), answers looked for in "IPC/bcdrive_responses.txt".
namespace fileipc {

// "" when there is no usable container.
std::string requestFile();
std::string responseFile();

// "<id>|<command>|<arguments joined with ';'>\n"; the arguments come escaped.
std::string requestLine(const std::string& requestId, const std::string& command,
                        const std::vector<std::string>& arguments);
// Appends the line under the file's lock; false (and why) on failure.
bool appendRequest(const std::string& line, std::string& why);

// The reply of the last entry for the id, collected as the program writes
// menu replies over several lines; false when there is none yet. `lines`
// counts the lines taken.
bool findResponse(const std::string& content, const std::string& requestId, std::string& reply,
                  std::size_t& lines);

// Writes the request and waits for its answer until the timeout; "" on no
// answer. `answered` tells an empty answer from none.
std::string sendRequestWithFileIPC(const std::string& requestId, const std::string& command,
                                   const std::vector<std::string>& arguments,
                                   std::chrono::duration<double> timeout, bool& answered);

} // namespace fileipc
