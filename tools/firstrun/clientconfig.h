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

// The first sync task: a local folder and the platform folder's id.
struct first_task
{
    std::string local_folder;
    long long remote_folder_id = 0;
};

enum class outcome
{
    written,        // the configuration was new: address, login and first task recorded
    no_task,        // new, but no first task was given: nothing recorded
    same_platform,  // already configured for this platform (a loopback one over plain HTTP now over TLS)
    other_platform, // configured for another one: nothing changed
    failed          // the configuration could not be written
};

// Records the address, the login and the first task (two ways, conflicts
// settled automatically, its platform folder selected in full) when the
// client has no configuration yet, as the first-run setup does; a settings
// row without any task counts as none.
// `tasks` is the number of configured tasks.
outcome apply(const address& wanted, const std::string& login, const first_task& task, std::size_t& tasks,
              std::string& configured);

} // namespace clientconfig
