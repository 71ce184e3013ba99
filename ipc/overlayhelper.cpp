#include "ipc/overlayhelper.h"

#include "MiscClasses/macoswrapper.h"
#include "ipc/localhelpers.h"
#include "ipc/socketclient.h"

#include <atomic>

namespace {
std::atomic<unsigned int>& port_value()
{
    static std::atomic<unsigned int> value{overlayhelper::default_port};
    return value;
}
} // namespace

const char* const overlayhelper::clear_command = "clear";
const char* const overlayhelper::start_command = "start";

std::string overlayhelper::set_command(const std::string& home)
{
    return "set_" + home;
}

std::string overlayhelper::add_command(const std::string& folder)
{
    return "add_" + folder;
}

std::string overlayhelper::remove_command(const std::string& folder)
{
    return "remove_" + folder;
}

std::vector<std::string> overlayhelper::startup_sequence(const std::string& home,
                                                         const std::vector<std::string>& folders, bool start)
{
    std::vector<std::string> commands{set_command(home), clear_command};
    for (const auto& folder : folders)
        commands.push_back(add_command(folder));
    if (start)
        commands.push_back(start_command);
    return commands;
}

std::vector<std::string> overlayhelper::refresh_sequence(const std::vector<std::string>& folders)
{
    std::vector<std::string> commands{clear_command};
    for (const auto& folder : folders)
        commands.push_back(add_command(folder));
    commands.push_back(start_command);
    return commands;
}

bool overlayhelper::supported()
{
    int major = 0, minor = 0, patch = 0;
    macoswrapper::get_mac_os_x_version(major, minor, patch);
    return major > 10 || (major == 10 && minor > 9);
}

std::size_t overlayhelper::send(const std::vector<std::string>& commands)
{
    if (!localhelpers::enabled() || !supported())
        return 0;
    std::size_t taken = 0;
    socketclient client;
    for (const auto& command : commands) {
        if (client.connect("127.0.0.1", port()) && client.send_text(command)) {
            ++taken;
            std::string reply;
            client.read_line(reply);
        }
        client.close();
    }
    return taken;
}

void overlayhelper::set_port(unsigned int port)
{
    port_value() = port;
}

unsigned int overlayhelper::port()
{
    return port_value();
}

void overlayhelper::install()
{
    overlayservice_slot().install(std::make_shared<overlayhelper>());
}

void overlayhelper::remove_folder(std::string const& folder)
{
    send({remove_command(folder)});
}
