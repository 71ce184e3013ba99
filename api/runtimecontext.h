#pragma once

#include "api/serverconfig.h"

#include <memory>
#include <string>

// Start-up values that the platform operations read: whether the program runs
// as a background service, the platform version last seen in an answer, the
// public configuration read at start-up and the OAuth client identifier
// setting. Start-up fills them; tests set them directly. Every accessor is
// safe from any thread.
class runtimecontext
{
public:
    static bool is_launched_as_service();
    static void set_launched_as_service(bool service);

    // The last "X-Brindlecove-Version" value recorded; "" before the first.
    static std::string platform_version();
    static void set_platform_version(const std::string& version);

    // The configuration read during start-up, or null while none was read.
    static std::shared_ptr<const serverconfig> server_config();
    static void set_server_config(std::shared_ptr<const serverconfig> config);

    // The client identifier sent to the token endpoint (and on the
    // authorisation page); a setting whose default is the program's own.
    static std::string oauth_client_id();
    static void set_oauth_client_id(const std::string& id);
    static const std::string& default_oauth_client_id();

    // Back to the values of a fresh start.
    static void reset();
};
