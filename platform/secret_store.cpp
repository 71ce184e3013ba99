/*
 * Keeps tokens in the session keyring through libsecret's blocking calls, so a caller waits until
 * the keyring replies. Each operation first checks the session bus, then names the entry by
 * server, account and kind, which must match exactly for a later lookup or removal to find it.
 * GLib errors are not passed on; callers see only false or nullopt.
 */
#include "platform/secret_store.h"

#include <cstdlib>
#include <libsecret/secret.h>
#include <memory>

namespace platform {
namespace secret_store {
namespace {

const SecretSchema* schema()
{
    // The entry with a null name ends the attribute list. Changing the schema name or an attribute
    // name would leave tokens already stored out of reach of lookup.
    static const SecretSchema value = {"com.Brindlecove.Ruved.Token",
                                       SECRET_SCHEMA_NONE,
                                       {{"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
    return &value;
}

struct error_free
{
    void operator()(GError* error) const { g_error_free(error); }
};
using error_ptr = std::unique_ptr<GError, error_free>;

struct password_free
{
    void operator()(gchar* text) const { secret_password_free(text); }
};
using password_ptr = std::unique_ptr<gchar, password_free>;

bool session_bus_set()
{
    // Without an address GLib would try to start a bus (X11 autolaunch).
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || *address == '\0')
        return false;
    GError* raw = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
    // Takes ownership only after the call, since the call writes the error through raw.
    const error_ptr error(raw);
    if (bus == nullptr)
        return false;
    // The program outlives the desktop's bus: losing it must not end the process.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    // GLib hands out one shared connection per process, and with exit-on-close off it can be
    // closed while the program runs on, so a non-null pointer alone does not prove a live bus.
    const bool open = !g_dbus_connection_is_closed(bus);
    // Drops only our own reference to the shared connection.
    g_object_unref(bus);
    return open;
}

} // namespace

bool available()
{
    // A probe that finds no entry still yields a value, so only an error makes this false.
    return session_bus_set() && lookup("", "", "probe").has_value();
}

bool store(const std::string& server, const std::string& account, const std::string& kind,
           const std::string& value)
{
    if (!session_bus_set())
        return false;
    GError* raw = nullptr;
    // Clearing an entry that does not exist returns FALSE without an error, so the error alone
    // decides and removing twice succeeds.
    if (value.empty()) {
        secret_password_clear_sync(schema(), nullptr, &raw, "server", server.c_str(), "account",
                                   account.c_str(), "kind", kind.c_str(), nullptr);
        const error_ptr error(raw);
        return !error;
    }
    const std::string label = "Brindlecove Ruved " + kind + " token (" + account + "@" + server + ")";
    const gboolean stored = secret_password_store_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr, &raw, "server",
        server.c_str(), "account", account.c_str(), "kind", kind.c_str(), nullptr);
    const error_ptr error(raw);
    return stored && !error;
}

std::optional<std::string> lookup(const std::string& server, const std::string& account,
                                  const std::string& kind)
{
    if (!session_bus_set())
        return std::nullopt;
    GError* raw = nullptr;
    // The result is libsecret's own allocation and must go back through secret_password_free,
    // which also wipes it.
    const password_ptr found(secret_password_lookup_sync(schema(), nullptr, &raw, "server", server.c_str(),
                                                         "account", account.c_str(), "kind", kind.c_str(),
                                                         nullptr));
    const error_ptr error(raw);
    if (error)
        return std::nullopt;
    // Null without an error means no such entry, which the caller gets as an empty string, apart
    // from nullopt for a failure.
    return found ? std::string(found.get()) : std::string();
}

} // namespace secret_store
} // namespace platform
