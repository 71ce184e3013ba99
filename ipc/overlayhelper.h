#pragma once

#include "storage/overlayservice.h"

#include <memory>
#include <string>
#include <vector>

// Client of the overlay helper service on 127.0.0.1 (port 7070): tells it
// which sync folders exist. Each command is one exchange on a new connection:
// the text without a line end, one reply line read and dropped. Nothing
// depends on the service answering. Sent only while local helpers are enabled
// (ipc/localhelpers.h) and the system version is one the service serves.
class overlayhelper : public overlayservice
{
public:
    static const unsigned int default_port = 7070;

    // The commands, as sent.
    static std::string set_command(const std::string& home);
    static std::string add_command(const std::string& folder);
    static std::string remove_command(const std::string& folder);
    static const char* const clear_command;
    static const char* const start_command;

    // The start-up sequence: set_ + home, clear, add_ per folder, and start
    // when the helper setting is on.
    static std::vector<std::string> startup_sequence(const std::string& home,
                                                     const std::vector<std::string>& folders, bool start);
    // The command server's refresh: clear, add_ per folder, start.
    static std::vector<std::string> refresh_sequence(const std::vector<std::string>& folders);

    // Sends the commands in order over one client object; the number of
    // commands the service took (connected and sent).
    static std::size_t send(const std::vector<std::string>& commands);

    // True on a system whose version the service serves (10.10 or later).
    static bool supported();

    // Port of the service, for tests.
    static void set_port(unsigned int port);
    static unsigned int port();

    // The configuration manager's task deletion goes through this object.
    static void install();

    void remove_folder(std::string const& folder) override;
};
