/*
 * Carries one request at a time through two shared text files. sendRequestWithFileIPC builds a
 * line, appends it to the request file under a lock, then reads the response file again and again
 * until findResponse sees an entry with the request's id or the time is up. The response file is
 * only read here, so the id alone ties an answer to its question.
 */
#include "BCFinderExtension/FileIPC.h"

#include "BCFinderExtension/NSLog.h"
#include "BCFinderExtension/utf8text.h"
#include "MiscClasses/utf8text.h"
#include "ipc/appgroupcontainer.h"
#include "platform/fd_guard.h"
#include "platform/paths.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fileipc {

namespace {

const char* const requests_file = "bcdrive_requests.txt";
const char* const responses_file = "bcdrive_responses.txt";
// The program keeps the response file below 1 MiB.
constexpr std::size_t max_response_size = 4u << 20;

bool write_all(int fd, const std::string& text)
{
    // write may take only part of the text or be interrupted by a signal, so the loop goes on from
    // the bytes already written.
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool starts_with(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Another answer's first line: its first non-empty field between bars is an
// id, and ids hold "_".
bool opens_other_entry(const std::string& line)
{
    // "2_1700|ok" opens another entry, while "open|Open file" does not, as its first field has no
    // "_". A line without a bar belongs to the current reply.
    if (line.find('|') == std::string::npos)
        return false;
    for (const std::string& field : utf8text::fields(line, '|'))
        if (!field.empty())
            return field.find('_') != std::string::npos;
    return false;
}

} // namespace

std::string requestFile()
{
    // Prepares the container before writing; responseFile only builds a path, and a file that is
    // not there yet just means another round of polling.
    const std::string container = appgroupcontainer::prepare();
    return container.empty() ? std::string() : appgroupcontainer::ipc_folder(container) + "/" + requests_file;
}

std::string responseFile()
{
    return appgroupcontainer::ipc_folder(platform::app_group_container()) + "/" + responses_file;
}

std::string requestLine(const std::string& requestId, const std::string& command,
                        const std::vector<std::string>& arguments)
{
    // The second bar is written even without arguments: id "3_1700" with "/a" and "/b" for
    // getMenus gives "3_1700|getMenus|/a;/b".
    std::string line = requestId + "|" + command + "|";
    for (std::size_t i = 0; i < arguments.size(); ++i)
        line += (i == 0 ? "" : ";") + arguments[i];
    return line + "\n";
}

bool appendRequest(const std::string& line, std::string& why)
{
    // One line per request: a line break inside would make a second request.
    if (line.find_first_of("\r\n") != line.size() - 1)
        return why = "line break inside the request", false;
    // Each attempt opens the path afresh, because a claimed file keeps its inode under another
    // name. The limit keeps a file that is claimed time after time from holding the caller here
    // for good.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string path = requestFile();
        if (path.empty())
            return why = "App Group container not found", false;
        // Cleared so that a failed open with errno still 0 can be told from a system error.
        errno = 0;
        const int fd = appgroupcontainer::open_file(path, O_WRONLY | O_APPEND | O_CREAT);
        if (fd < 0)
            return why = errno != 0 ? std::strerror(errno) : "not a regular file of ours", false;
        platform::fd_guard guard(fd);
        while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        // The program may have claimed the file (renamed it) while we
        // waited: then the line goes into the new one.
        struct stat held = {}, named = {};
        // A failing stat means that the name is free at the moment; the next attempt creates the
        // file through O_CREAT.
        if (fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
            held.st_dev != named.st_dev)
            continue;
        if (!write_all(fd, line))
            return why = std::strerror(errno), false;
        return true;
    }
    return why = "the request file kept being claimed", false;
}

bool findResponse(const std::string& content, const std::string& requestId, std::string& reply,
                  std::size_t& lines)
{
    // The bar is part of the prefix, so id "1_17" does not match an entry of "1_170".
    const std::string prefix = requestId + "|";
    const std::vector<std::string> all = utf8text::lines(content);
    // all.size() serves as "not found". The loop does not stop at a match, so the last one wins.
    std::size_t found = all.size();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (starts_with(all[i], prefix))
            found = i;
    if (found == all.size())
        return false;
    // For id "1_9", the lines "1_9|open|Open", "edit|Edit" and "2_9|ok" give the reply
    // "open|Open\nedit|Edit" and a count of 2: the third line opens another entry and ends the
    // collecting. Empty lines are skipped and not counted.
    std::vector<std::string> taken{all[found].substr(prefix.size())};
    for (std::size_t i = found + 1; i < all.size(); ++i) {
        const std::string& line = all[i];
        if (starts_with(line, prefix))
            taken.push_back(line.substr(prefix.size()));
        else if (line.empty())
            continue;
        else if (opens_other_entry(line))
            break;
        else
            taken.push_back(line);
    }
    reply.clear();
    for (std::size_t i = 0; i < taken.size(); ++i)
        reply += (i == 0 ? "" : "\n") + taken[i];
    lines = taken.size();
    return true;
}

std::string sendRequestWithFileIPC(const std::string& requestId, const std::string& command,
                                   const std::vector<std::string>& arguments,
                                   std::chrono::duration<double> timeout, bool& answered)
{
    // Stays false on a failed write and on a timeout, which both return "" just as an empty answer
    // does.
    answered = false;
    std::string why;
    if (!appendRequest(requestLine(requestId, command, arguments), why)) {
        NSLog("\xE2\x9D\x8C Failed to write request file: " + why);
        return std::string();
    }
    NSLog("\xF0\x9F\x93\xA4 Sent file request to main app: " + command + " for " +
          std::to_string(arguments.size()) + " paths (ID: " + requestId + ")");
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < timeout) {
        std::string content;
        bool too_large = false;
        // A file that is unreadable, too large or not valid UTF-8, as when a character is only
        // half written, is passed over and read again in the next round.
        if (appgroupcontainer::read_file(responseFile(), max_response_size, content, too_large) &&
            !too_large && utf8text::is_valid(content)) {
            std::string reply;
            std::size_t lines = 0;
            if (findResponse(content, requestId, reply, lines)) {
                NSLog("\xF0\x9F\x93\xA5 Received file response from main app (" + std::to_string(lines) +
                      " lines)");
                answered = true;
                return reply;
            }
        }
        // The sleep is cut to the time left: with 4 ms to go it lasts 4 ms, not 10.
        const auto left = timeout - (std::chrono::steady_clock::now() - start);
        if (left <= std::chrono::duration<double>::zero())
            break;
        std::this_thread::sleep_for(
            std::min<std::chrono::duration<double>>(left, std::chrono::milliseconds(10)));
    }
    NSLog("\xE2\x8F\xB0 File IPC timeout waiting for response from main app");
    return std::string();
}

} // namespace fileipc
