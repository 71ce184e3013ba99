#pragma once

#include "MiscClasses/serviceslot.h"
#include "gui/legacysettings/legacysettingsrecords.h"
#include "storage/userconfig.h"

#include <memory>
#include <string>

namespace brinx {
namespace config {

// Decides whether the person at the keyboard may change a locked
// configuration. Runs on the GUI thread; reports its own refusals.
class admin_check
{
public:
    virtual ~admin_check() = default;
    virtual bool has_admin_rights(const userconfig& config) = 0;
};

// The platform's own answer: the user signs in with an administrator
// account of the configured platform, whose account must carry can_admin.
class platform_admin_check : public admin_check
{
public:
    bool has_admin_rights(const userconfig& config) override;
};

// The start-up installs the platform check; tests may install their own.
serviceslot<admin_check>& admin_check_slot();

// True when the save may go on: a locked configuration, or one being locked,
// needs an administrator (asked at most once). Without an installed check the
// answer is no.
bool handle_configuration_lock(userconfig config, generalsettings settings);

// Asks for the platform credentials of an administrator, then signs in with
// them on the platform at host:port (always over TLS) and reads the account.
bool has_admin_rights(const std::string& host, unsigned int port);

// The credentials dialog; true when confirmed with both fields filled.
bool get_user_info(std::string& login, std::string& password);

} // namespace config
} // namespace brinx
