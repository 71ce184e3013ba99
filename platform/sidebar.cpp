/*
 * Keeps the sidebar's favourites as lines of a text file that is read afresh by each call, so
 * nothing is cached in between. Adding and removing load the lines, compare folders in a
 * normalised form and, when the list changes, replace the whole file; the other lines keep their
 * text, labels included. Listing turns the same lines into local paths and skips those that have
 * none.
 */
#include "platform/sidebar.h"

#include "platform/atomic_file.h"
#include "platform/paths.h"

#include <QUrl>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace platform {

namespace {

bool read_lines(const std::string& file, std::vector<std::string>& lines)
{
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open()) {
        // No file yet is an empty list.
        return ::access(file.c_str(), F_OK) != 0 && errno == ENOENT;
    }
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    // Reaching the end of the file also stops getline, but sets only eof and fail; bad means a
    // real read error.
    return !in.bad();
}

// The local path of a bookmark line ("file:///path optional label").
std::string path_of_line(const std::string& line)
{
    const std::string url = line.substr(0, line.find(' '));
    const QUrl parsed(QString::fromStdString(url));
    if (!parsed.isLocalFile())
        return std::string();
    return to_nfc(parsed.toLocalFile().toStdString());
}

std::string without_trailing_slash(std::string path)
{
    // The size check keeps the root: "//" ends as "/", not as an empty string.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Collapses runs of "/" so that equal folders compare equal.
std::string comparable(const std::string& path)
{
    std::string out;
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out += c;
    }
    return without_trailing_slash(to_nfc(out));
}

bool write_lines(const std::string& file, const std::vector<std::string>& lines)
{
    std::ostringstream text;
    for (const auto& line : lines)
        text << line << '\n';
    return write_file_atomically(file, text.str(), 0600);
}

} // namespace

std::string gtk_bookmarks::bookmarks_file()
{
    return config_home() + "/gtk-3.0/bookmarks";
}

std::string gtk_bookmarks::line_for(const std::string& folder)
{
    // Encoding writes a space as %20, so path_of_line, which cuts at the first space, gets the
    // whole folder back.
    return QUrl::fromLocalFile(QString::fromStdString(without_trailing_slash(folder)))
        .toEncoded()
        .toStdString();
}

bool gtk_bookmarks::add(const std::string& folder)
{
    const std::string file = bookmarks_file();
    if (!make_private_directories(config_home() + "/gtk-3.0"))
        return false;
    std::vector<std::string> lines;
    // An existing file that cannot be read must end the call here: going on would replace it with
    // a list holding little but the new folder.
    if (!read_lines(file, lines))
        return false;
    const std::string wanted = comparable(folder);
    for (const auto& line : lines) {
        // Adding an existing favourite keeps the one entry, as the sidebar does.
        if (comparable(path_of_line(line)) == wanted)
            return true;
    }
    lines.push_back(line_for(folder));
    return write_lines(file, lines);
}

bool gtk_bookmarks::remove(const std::string& folder)
{
    const std::string file = bookmarks_file();
    std::vector<std::string> lines;
    if (!read_lines(file, lines))
        return false;
    const std::string wanted = comparable(folder);
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        if (comparable(path_of_line(*it)) == wanted) {
            // erase invalidates the iterator, so the loop has to end after this match.
            lines.erase(it);
            write_lines(file, lines);
            break;
        }
    }
    return true;
}

std::vector<std::string> gtk_bookmarks::entries()
{
    std::vector<std::string> lines, paths;
    read_lines(bookmarks_file(), lines);
    for (const auto& line : lines) {
        const std::string path = path_of_line(line);
        if (!path.empty())
            paths.push_back(path);
    }
    return paths;
}

} // namespace platform
