#pragma once

#include <optional>
#include <string>

namespace platform {

// The desktop keyring: the freedesktop Secret Service of the session,
// reached through libsecret. Secrets are kept under the program's schema
// with the server and the account they belong to, and a kind ("access",
// "refresh").
namespace secret_store {

// True when a session keyring answers (a session bus is set and a lookup
// succeeds without error). Never starts a bus or a keyring of its own.
bool available();

// Stores the value; an empty value removes the entry. False on any error.
bool store(const std::string& server, const std::string& account, const std::string& kind,
           const std::string& value);

// The value, "" when there is none; nullopt on an error.
std::optional<std::string> lookup(const std::string& server, const std::string& account,
                                  const std::string& kind);

} // namespace secret_store
} // namespace platform
