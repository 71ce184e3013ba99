/*
 * Keeps login start-up as one desktop entry file in the user's configuration folder: enabling
 * writes it whole, disabling deletes it, and its mere presence counts as enabled, whatever it
 * contains.
 */
#include "platform/autostart.h"

#include "platform/atomic_file.h"
#include "platform/paths.h"

#include <cerrno>
#include <unistd.h>

namespace platform {

std::string xdg_autostart::desktop_file()
{
    return config_home() + "/autostart/brindlecove-ruved.desktop";
}

std::string xdg_autostart::desktop_entry(const std::string& program)
{
    // Quoting rules of the Exec key first, then the string escapes of the file.
    std::string argument = "\"";
    // Two passes, in this order: the path a$b first becomes "a\$b" in quotes, then each backslash
    // is doubled, so the file holds "a\\$b".
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            argument += '\\';
        argument += c;
    }
    argument += '"';
    std::string quoted;
    for (char c : argument) {
        if (c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Brindlecove Ruved\n"
           "Exec=" +
           quoted +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool xdg_autostart::enable(const std::string& program)
{
    // The folder must exist first, since the temporary file is created inside it.
    if (program.empty() || !make_private_directories(config_home() + "/autostart"))
        return false;
    return write_file_atomically(desktop_file(), desktop_entry(program), 0600);
}

bool xdg_autostart::disable()
{
    // An entry that is already gone counts as disabled.
    return ::unlink(desktop_file().c_str()) == 0 || errno == ENOENT;
}

bool xdg_autostart::is_enabled()
{
    return ::access(desktop_file().c_str(), F_OK) == 0;
}

} // namespace platform
