/*
 * Builds a desktop entry that makes the given program the handler of the callback schemes, writes
 * it, then makes it the default through xdg-mime, one run per scheme. The entry's MimeType and the
 * registration read the same scheme list, so a scheme added there reaches both. The file is
 * written first because xdg-mime is given only its name.
 */
#include "platform/url_scheme.h"

#include "platform/atomic_file.h"

#include <QDir>

namespace platform {

const std::vector<std::string>& callback_schemes()
{
    static const std::vector<std::string> schemes{"bc-drive", "tolvane"};
    return schemes;
}

namespace {

// The Exec key quotes its argument; backslash, quote, backtick and dollar are
// escaped so a path with them stays one argument.
std::string exec_quoted(const std::string& program)
{
    std::string out = "\"";
    for (const char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += "\\\\";
        out += c;
    }
    return out + "\"";
}

} // namespace

std::string url_handler_entry(const std::string& program)
{
    std::string mime;
    for (const auto& scheme : callback_schemes())
        mime += "x-scheme-handler/" + scheme + ";";
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Brindlecove Ruved\n"
           "NoDisplay=true\n"
           "Exec=" +
           exec_quoted(program) + " %u\n" + "MimeType=" + mime + "\n";
}

bool register_url_handler(launcher_service& launcher, const std::string& program,
                          const std::string& applications_dir, const std::string& desktop_file)
{
    // A newline would end the Exec line and start another key; a slash would lead out of
    // applications_dir.
    if (program.find('\n') != std::string::npos || desktop_file.find('/') != std::string::npos)
        return false;
    if (!QDir().mkpath(QString::fromStdString(applications_dir)))
        return false;
    if (!write_file_atomically(applications_dir + "/" + desktop_file, url_handler_entry(program), 0644))
        return false;
    bool all = true;
    // The run stands before "&& all", so one failed scheme does not keep the later ones from being
    // registered.
    for (const auto& scheme : callback_schemes())
        all = launcher.run("xdg-mime", {"default", desktop_file, "x-scheme-handler/" + scheme}) == 0 && all;
    return all;
}

} // namespace platform
