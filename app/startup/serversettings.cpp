/*
 * Carries up to three configuration properties over to the update and support settings. Each is
 * handled alone, so one that is missing or unreadable leaves its setting as it was and the others
 * still apply.
 */
#include "app/startup/serversettings.h"

#include "MiscClasses/logger.h"
#include "api/supportcredentials.h"
#include "app/update/updatesettings.h"
#include "storage/databasesynchronisation.h"

namespace {

// False for a failed query, an absent property and an empty value alike, so callers need no check
// of their own.
bool property(const char* name, std::string& value)
{
    bool found = false;
    return databasesynchronisation::get_instance()->get_property(name, value, found) && found &&
           !value.empty();
}

} // namespace

void apply_server_settings()
{
    std::string text;
    std::string host;
    unsigned int port = 0;
    if (property("updateserver", text)) {
        if (updatesettings::parse_host_port(text, host, port))
            updatesettings::set_server(host, port);
        else
            logger::warning_log("[APP] Serveur de mise a jour illisible dans la configuration : " + text);
    }
    if (property("updatepublickey", text))
        updatesettings::set_public_key(text);
    if (property("supportserver", text)) {
        if (updatesettings::parse_host_port(text, host, port))
            supportcredentials::set_server(host, port);
        else
            logger::warning_log("[APP] Serveur de support illisible dans la configuration : " + text);
    }
}
