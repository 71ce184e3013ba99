#include "MiscClasses/singleinstancechecker.h"

#include "MiscClasses/macoswrapper.h"
#include "platform/services.h"

bool singleinstancechecker::init()
{
    macoswrapper::install_application_already_launched_callback();
    if (macoswrapper::application_already_launched())
        return false;
    // The system no longer tells running instances apart for us: the first
    // one keeps the lock so that later ones see it.
    return platform::services().instance()->acquire();
}
