/*
 * Decides whether the start opens the setup, and marks the connection as never connected whenever
 * it does. The checks run in order: default configuration, sign-out mark, existing tasks, then a
 * first task from the command line.
 */
#include "app/startup/setupdecision.h"

#include "api/apimanager.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"
#include "storage/userconfig.h"

#include <sstream>
#include <string>

namespace {

// A remote folder id as the command line gives it; 1 when empty.
long long remote_id(const std::string& text)
{
    // Reading from empty text leaves the 1 in place; "42" gives 42, and text that is no number
    // gives 0.
    unsigned int value = 1;
    std::istringstream in(text);
    in >> value;
    return value;
}

brinx::override_mode::override_mode override_from(const std::string& word)
{
    if (word == "local")
        return brinx::override_mode::OverrideLocal;
    if (word == "remote")
        return brinx::override_mode::OverrideRemote;
    // Any other word ends up here, not just one for the automatic mode.
    return brinx::override_mode::OverrideAuto;
}

} // namespace

bool init::setup_needed(bool default_configuration, const userconfig& copy, int argc, char** argv)
{
    configurationmanager* configuration = configurationmanager::get_instance();
    if (default_configuration) {
        apimanager::get_instance()->set_never_connected();
        return true;
    }
    bool setup = false;
    std::string mode;
    bool found = false;
    if (databasesynchronisation::get_instance()->get_property("disconnectmode", mode, found) && found &&
        mode == "true") {
        apimanager::get_instance()->set_never_connected();
        configuration->reset_config();
        setup = true;
    }
    // After a sign-out the command line is not looked at. The tasks are those of the caller's
    // copy, which the reset above is not read back into.
    if (setup || !copy.tasks.empty())
        return setup;
    const std::string first = argc > 1 ? argv[1] : "";
    // argc counts the program name: "override local X 42" makes 5, and adds X with remote id 42,
    // two ways, local winning the override.
    if (argc == 5 && first == "override")
        configuration->add_task(argv[3], remote_id(argv[4]), syncmode::TwoWays, override_from(argv[2]));
    else if (argc == 4 && first == "download_only")
        configuration->add_task(argv[2], remote_id(argv[3]), syncmode::OneWayFromServer,
                                brinx::override_mode::OverrideLocal);
    else if (argc == 4 && first == "upload_only")
        configuration->add_task(argv[2], remote_id(argv[3]), syncmode::OneWayFromClient,
                                brinx::override_mode::OverrideRemote);
    else {
        apimanager::get_instance()->set_never_connected();
        configuration->reset_config();
        return true;
    }
    return false;
}
