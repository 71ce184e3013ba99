#pragma once

#include <string>

// The platform address of a fresh client configuration, as the first-run
// setup would record it before the sign-in.
namespace clientconfig {

struct address
{
    std::string host;
    unsigned int port = 443;
    bool tls = true;
};

// "https://host[:port]" or, on a loopback host only, "http://host[:port]".
// False with the reason for anything else (other schemes, paths, user
// information, plain HTTP to another machine).
bool parse(const std::string& url, address& out, std::string& why);

enum class outcome
{
    written,        // the configuration was new: address and login recorded
    same_platform,  // already configured for this platform
    other_platform, // configured for another one: nothing changed
    failed          // the configuration could not be written
};

// Records the address and login in the client's configuration when it has
// none yet; `tasks` is the number of configured tasks.
outcome apply(const address& wanted, const std::string& login, std::size_t& tasks, std::string& configured);

} // namespace clientconfig
