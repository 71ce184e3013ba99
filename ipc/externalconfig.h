#pragma once

#include <cstdint>
#include <string>

// The small files through which local programs find the running program:
// "tcp_srv.info" (command server port), "states.info" (path-state database
// location) and "refresher.info" (file-manager refresher port, written by
// whoever provides that service). All in the configuration folder, 0600.
class externalconfig
{
public:
    externalconfig() = delete;

    static bool set_tcp_server_port(std::uint32_t port);
    static bool get_tcp_server_port(std::uint32_t& port);
    static bool delete_tcp_server_port();
    // Deletes the file only when it holds the port this process published:
    // another instance's file (or one left by an earlier run) stays.
    static bool delete_own_tcp_server_port();

    static bool set_states_cache_location(const std::string& path);
    // The whole content of the file, line ends included.
    static bool get_states_cache_location(std::string& path);
    static bool delete_states_cache_location();

    static bool get_fileexplorer_refresher_port(std::uint32_t& port);

    static bool is_launched_at_startup();
    static void set_launch_at_startup(bool enable);

    // A port file's text: optional leading white space, then an unsigned
    // decimal number that must be a TCP port (1-65535); what follows the
    // digits is ignored.
    static bool parse_port(const std::string& text, std::uint32_t& port);
};
