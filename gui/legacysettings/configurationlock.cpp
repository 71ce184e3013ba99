#include "gui/legacysettings/configurationlock.h"

#include "gui/legacysettings/legacytext.h"
#include "gui/settings/settingservices.h"
#include "platform/groupmembership.h"
#include "storage/databasesynchronisation.h"
#include "storage/dblog.h"

namespace brinx {
namespace config {

namespace {

void refuse(const QString& message)
{
    dblog::write(dblog::error, message.toStdString());
    settingservices::messages()->warn(message);
}

} // namespace

std::string group_admin_check::admin_group()
{
    std::string name;
    bool found = false;
    if (!databasesynchronisation::get_instance()->get_property(admin_group_property, name, found) || !found)
        return "sudo";
    const auto first = name.find_first_not_of(" \t\r\n");
    const auto last = name.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? std::string("sudo") : name.substr(first, last - first + 1);
}

bool group_admin_check::has_admin_rights(const userconfig&)
{
    if (platform::current_user_in_group(admin_group()))
        return true;
    refuse(legacytext::format("TV_GUI_CONFLOCK_NOT_ADMIN",
                              {QString::fromStdString(platform::current_user_name())}));
    return false;
}

serviceslot<admin_check>& admin_check_slot()
{
    static serviceslot<admin_check> slot;
    return slot;
}

bool handle_configuration_lock(userconfig config, generalsettings settings)
{
    if (!config.isConfigLocked && !settings.isConfigLocked)
        return true;
    const auto check = admin_check_slot().get();
    if (!check) {
        dblog::write(dblog::error, "[GUI] Verification administrateur indisponible : modification refusee");
        return false;
    }
    return check->has_admin_rights(config);
}

} // namespace config
} // namespace brinx
