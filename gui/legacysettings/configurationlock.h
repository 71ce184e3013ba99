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

// The configuration property naming the administrators' group.
constexpr const char* admin_group_property = "adminGroup";

// The Linux stand-in: the user must belong to the administrators' group named
// by the configuration's "adminGroup" property ("sudo" when not set).
class group_admin_check : public admin_check
{
public:
    bool has_admin_rights(const userconfig& config) override;
    static std::string admin_group();
};

// The start-up installs the group check; tests install their own.
serviceslot<admin_check>& admin_check_slot();

// True when the save may go on: a locked configuration, or one being locked,
// needs an administrator (asked at most once). Without an installed check the
// answer is no.
bool handle_configuration_lock(userconfig config, generalsettings settings);

} // namespace config
} // namespace brinx
