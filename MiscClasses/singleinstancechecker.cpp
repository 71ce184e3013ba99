#include "MiscClasses/singleinstancechecker.h"

#include "MiscClasses/macoswrapper.h"
#include "platform/restart.h"
#include "platform/services.h"

bool singleinstancechecker::init(bool after_restart)
{
    macoswrapper::install_application_already_launched_callback();
    if (after_restart)
        return platform::acquire_instance_waiting(*platform::services().instance(), platform::restart_wait);
    if (macoswrapper::application_already_launched())
        return false;
    // The system no longer tells running instances apart for us: the first
    // one keeps the lock so that later ones see it.
    return platform::services().instance()->acquire();
}
