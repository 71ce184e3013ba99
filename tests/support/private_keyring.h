#pragma once

#include "tests/support/temp_env.h"

#include <memory>
#include <string>
#include <sys/types.h>

namespace ruvedtest {

// A session bus of the test's own (dbus-daemon --session) with a
// gnome-keyring-daemon serving the Secret Service on it, its login keyring
// unlocked with a test password, in a home of its own. The process's
// environment points at them while the object lives; both daemons are
// stopped when it goes.
class PrivateKeyring
{
public:
    PrivateKeyring();
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // False, with the reason, when a daemon could not be started.
    bool started() const { return why_.empty(); }
    const std::string& why() const { return why_; }
    const std::string& bus_address() const { return address_; }
    // Where the keyring keeps its files.
    std::string keyrings_folder() const { return dir_.child("home/.local/share/keyrings"); }

private:
    TempDir dir_;
    std::unique_ptr<ScopedEnv> home_, data_, runtime_, config_, bus_;
    std::string address_;
    std::string why_;
    pid_t bus_pid_ = -1;
    pid_t keyring_pid_ = -1;
};

} // namespace ruvedtest
