// clientconfig --platform URL --login L [--folder DIR --remote-folder ID]
// Points a fresh client configuration (of this user's $HOME) at a platform
// with its first sync task, as the first-run setup does; the client signs in
// when it starts. Prints "tasks N" (the number of sync tasks configured),
// with " new" when this run wrote the configuration.
// Status 2 when the address is refused, the client is configured for
// another platform, or a fresh configuration gets no first task.
#include "tools/firstrun/clientconfig.h"

#include "storage/databasesynchronisation.h"

#include <cstdio>
#include <string>

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: clientconfig --platform URL --login LOGIN [--folder DIR --remote-folder ID]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string url;
    std::string login;
    clientconfig::first_task task;
    std::string remote;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--platform")
            url = argv[i + 1];
        else if (option == "--login")
            login = argv[i + 1];
        else if (option == "--folder")
            task.local_folder = argv[i + 1];
        else if (option == "--remote-folder")
            remote = argv[i + 1];
        else
            return usage();
    }
    if (argc % 2 == 0 || url.empty() || login.empty())
        return usage();
    if (!remote.empty()) {
        if (remote.size() > 18 || remote.find_first_not_of("0123456789") != std::string::npos) {
            std::fprintf(stderr, "clientconfig: invalid folder id \"%s\"\n", remote.c_str());
            return 2;
        }
        task.remote_folder_id = std::stoll(remote);
    }
    clientconfig::address wanted;
    std::string why;
    if (!clientconfig::parse(url, wanted, why)) {
        std::fprintf(stderr, "clientconfig: \"%s\": %s\n", url.c_str(), why.c_str());
        return 2;
    }
    std::size_t tasks = 0;
    std::string configured;
    const clientconfig::outcome result = clientconfig::apply(wanted, login, task, tasks, configured);
    databasesynchronisation::dispose();
    switch (result) {
    case clientconfig::outcome::other_platform:
        std::fprintf(stderr,
                     "clientconfig: the client is configured for %s; move \"$HOME/.Brindlecove Ruved\" "
                     "away to start afresh\n",
                     configured.c_str());
        return 2;
    case clientconfig::outcome::no_task:
        std::fprintf(stderr, "clientconfig: a first configuration needs its first task (--folder and "
                             "--remote-folder)\n");
        return 2;
    case clientconfig::outcome::failed:
        std::fprintf(stderr, "clientconfig: the configuration could not be written\n");
        return 1;
    default:
        std::printf("tasks %zu%s\n", tasks, result == clientconfig::outcome::written ? " new" : "");
        return 0;
    }
}
