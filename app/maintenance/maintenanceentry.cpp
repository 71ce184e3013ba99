/*
 * Answers true, without running a routine, when there is no argument or the configuration is still
 * the default; otherwise passes on the command line handler's answer.
 */
#include "app/maintenance/maintenanceentry.h"

#include "MiscClasses/internationalizationmanager.h"
#include "app/maintenance/cmdlineparser.h"
#include "storage/configurationmanager.h"

bool run_maintenance_command_line(int argc, char** argv)
{
    if (argc <= 1)
        return true;
    internationalizationmanager::get_instance()->load_static_langs();
    if (configurationmanager::get_instance()->is_default_configuration())
        return true;
    return cmdlineparser::handle_command_line(argc, argv);
}
