#include "ipc/externalconfig.h"

#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/macoswrapper.h"
#include "MiscClasses/miscmethods.h"
#include "platform/atomic_file.h"

#include <atomic>
#include <cctype>

namespace {

// The command server's port this process wrote last; 0 before any.
std::atomic<std::uint32_t>& published_port()
{
    static std::atomic<std::uint32_t> port{0};
    return port;
}

// Replaces the file whole; readers never see half of it.
bool write_info(const std::string& path, const std::string& content)
{
    if (path.empty())
        return false;
    if (platform::write_file_atomically(path, content, 0600))
        return true;
    logger::get_instance()->log(
        internationalizationmanager::get_instance()->get_translation_for("TV2_WRITING_FILE_ERROR", path),
        LoggingLevel::ERROR, guilogging::NO_GUI);
    return false;
}

bool read_port(const std::string& path, std::uint32_t& port)
{
    if (path.empty())
        return false;
    return externalconfig::parse_port(miscmethods::load_file(path), port);
}

bool delete_info(const std::string& path)
{
    if (path.empty())
        return false;
    if (genericfilesystem::delete_file_or_folder(path, false, false))
        return true;
    return !genericfilesystem::exists(path);
}

} // namespace

bool externalconfig::parse_port(const std::string& text, std::uint32_t& port)
{
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    std::uint32_t value = 0;
    const std::size_t first = at;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + static_cast<std::uint32_t>(text[at] - '0');
        if (value > 65535)
            return false;
    }
    if (at == first || value == 0)
        return false;
    port = value;
    return true;
}

bool externalconfig::set_tcp_server_port(std::uint32_t port)
{
    if (!write_info(filesystem::get_tcp_srv_info_location(), std::to_string(port)))
        return false;
    published_port().store(port);
    return true;
}

bool externalconfig::get_tcp_server_port(std::uint32_t& port)
{
    return read_port(filesystem::get_tcp_srv_info_location(), port);
}

bool externalconfig::delete_tcp_server_port()
{
    return delete_info(filesystem::get_tcp_srv_info_location());
}

bool externalconfig::delete_own_tcp_server_port()
{
    const std::uint32_t ours = published_port().load();
    std::uint32_t stored = 0;
    if (ours == 0 || !get_tcp_server_port(stored) || stored != ours)
        return false;
    return delete_tcp_server_port();
}

bool externalconfig::set_states_cache_location(const std::string& path)
{
    return write_info(filesystem::get_states_info_location(), path);
}

bool externalconfig::get_states_cache_location(std::string& path)
{
    const std::string location = filesystem::get_states_info_location();
    if (location.empty())
        return false;
    const std::string content = miscmethods::load_file(location);
    if (content.empty())
        return false;
    path = content;
    return true;
}

bool externalconfig::delete_states_cache_location()
{
    return delete_info(filesystem::get_states_info_location());
}

bool externalconfig::get_fileexplorer_refresher_port(std::uint32_t& port)
{
    return read_port(filesystem::get_refresher_info_location(), port);
}

bool externalconfig::is_launched_at_startup()
{
    return macoswrapper::is_launched_at_startup();
}

void externalconfig::set_launch_at_startup(bool enable)
{
    macoswrapper::set_launch_at_startup(enable);
}
