/*
 * Moves the two tokens between a configuration and the desktop keyring. Both directions build the
 * same key from host and port, user name and token kind, so a changed host, port or user looks up
 * other entries.
 */
#include "storage/tokenkeyring.h"

#include "platform/secret_store.h"
#include "storage/dblog.h"

#include <mutex>

namespace tokenkeyring {
namespace {

std::string server_of(const userconfig& config)
{
    return config.apiHost + ":" + std::to_string(config.port);
}

void say_once_that_config_db_keeps_them()
{
    static std::once_flag said;
    std::call_once(said, [] {
        dblog::write(dblog::warn, "[CFG] Aucun trousseau du bureau (Secret Service) ne repond : les jetons "
                                  "restent dans config.db (fichier 0600 dans un dossier 0700)");
    });
}

} // namespace

bool keep_in_keyring(const userconfig& config)
{
    const std::string server = server_of(config);
    // The chain stops at the first failure; config itself is left unchanged, so emptying its token
    // columns is up to the caller.
    const bool kept = platform::secret_store::available() &&
                      platform::secret_store::store(server, config.username, "access", config.access_token) &&
                      platform::secret_store::store(server, config.username, "refresh", config.refresh_token);
    if (!kept)
        say_once_that_config_db_keeps_them();
    return kept;
}

void fill_from_keyring(userconfig& config)
{
    // One token already present is enough to leave both alone, so a pair is not mixed from two
    // sources.
    if (!config.access_token.empty() || !config.refresh_token.empty() || !platform::secret_store::available())
        return;
    const std::string server = server_of(config);
    config.access_token = platform::secret_store::lookup(server, config.username, "access").value_or("");
    config.refresh_token = platform::secret_store::lookup(server, config.username, "refresh").value_or("");
}

} // namespace tokenkeyring
