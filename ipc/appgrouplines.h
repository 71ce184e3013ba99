#pragma once

#include "ipc/appgroupbatch.h"

#include <string>
#include <vector>

// The file channel: request lines "<id>|<command>|<argument>\n" written by
// the extension, response entries "<id>|<reply>\n" written by the program.
namespace appgrouplines {

// The extension writes one request per file; a file past this is not its.
constexpr std::size_t max_request_file_size = 65536;
constexpr std::size_t max_request_lines = 64;

// Reads every request of the file, or none: a line without two "|", with an
// empty or over-long id or command, or a NUL anywhere refuses the whole file.
bool read_requests(const std::string& content, std::vector<appgroup_request>& requests, std::string& why);

std::string request_line(const appgroup_request& request);
std::string response_entry(const std::string& id, const std::string& reply);

// The reader's rule: the line that begins with "<id>|", then every following
// line up to the next line whose text before its first "|" holds "_"; empty
// lines are left out and the lines taken are joined with "\n".
bool find_response(const std::string& content, const std::string& id, std::string& reply);

// Paths travel escaped: "%", ";", "|", CR and LF as "%25", "%3B", "%7C",
// "%0D", "%0A", so a name holding a separator stays one path.
std::string escape_path(const std::string& path);
std::string unescape_path(const std::string& escaped);
std::string join_paths(const std::vector<std::string>& paths);
// The argument's paths, split at ";" and unescaped.
std::vector<std::string> split_paths(const std::string& argument);

} // namespace appgrouplines
