// The program entry: a sign-in callback is handed to the running sign-in;
// anything else starts the client (or a maintenance routine).

#include "MiscClasses/logger.h"
#include "api/oauthhandoff.h"
#include "app/startup/initapp.h"
#include "http/curl_global.h"
#include "model/node_memory.h"
#include "storage/sqlite_memory.h"

int main(int argc, char** argv)
{
    set_heap_policy();
    set_sqlite_memory_policy();
    set_sqlite_memory_uncounted();
    http::global_init();
    // A second process started by the browser with the sign-in callback
    // hands the code to the running sign-in and ends.
    bool handed_over = false;
    if (oauth_handoff::parseArguments(argc, argv, handed_over))
        return 0;

    const int code = init::init_app(argc, argv);
    logger::dispose();
    return code;
}
