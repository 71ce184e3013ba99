// clientconfig --platform URL --login L
// Points a fresh client configuration (of this user's $HOME) at a platform,
// as the first-run setup does before its sign-in. Prints "tasks N": the
// number of sync tasks already configured. Status 2 when the address is
// refused or the client is configured for another platform.
#include "tools/firstrun/clientconfig.h"

#include "storage/databasesynchronisation.h"

#include <cstdio>
#include <string>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: clientconfig --platform URL --login LOGIN\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string url;
    std::string login;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--platform")
            url = argv[i + 1];
        else if (option == "--login")
            login = argv[i + 1];
        else
            return usage();
    }
    if (argc % 2 == 0 || url.empty() || login.empty())
        return usage();
    clientconfig::address wanted;
    std::string why;
    if (!clientconfig::parse(url, wanted, why)) {
        std::fprintf(stderr, "clientconfig: \"%s\": %s\n", url.c_str(), why.c_str());
        return 2;
    }
    std::size_t tasks = 0;
    std::string configured;
    const clientconfig::outcome result = clientconfig::apply(wanted, login, tasks, configured);
    databasesynchronisation::dispose();
    switch (result) {
    case clientconfig::outcome::other_platform:
        std::fprintf(stderr,
                     "clientconfig: the client is configured for %s; move \"$HOME/.Brindlecove Ruved\" "
                     "away to start afresh\n",
                     configured.c_str());
        return 2;
    case clientconfig::outcome::failed:
        std::fprintf(stderr, "clientconfig: the configuration could not be written\n");
        return 1;
    default:
        std::printf("tasks %zu\n", tasks);
        return 0;
    }
}
