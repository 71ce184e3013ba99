/*
 * Holds the slot objects behind the storage service seams. Each accessor keeps its slot in a
 * function-local static, built thread-safely on first use, so installers and callers share one
 * instance whatever order the start-up code runs in.
 */
#include "MiscClasses/serviceslot.h"
#include "storage/engineservices.h"
#include "storage/foldertreeservice.h"
#include "storage/overlayservice.h"
#include "storage/remotefolderservice.h"
#include "storage/taskfolderservices.h"

serviceslot<engineservices>& engineservices_slot()
{
    static serviceslot<engineservices> slot;
    return slot;
}

serviceslot<remotefolderservice>& remotefolderservice_slot()
{
    static serviceslot<remotefolderservice> slot;
    return slot;
}

serviceslot<foldertreeservice>& foldertreeservice_slot()
{
    static serviceslot<foldertreeservice> slot;
    return slot;
}

serviceslot<taskfolderservices>& taskfolderservices_slot()
{
    static serviceslot<taskfolderservices> slot;
    return slot;
}

serviceslot<overlayservice>& overlayservice_slot()
{
    static serviceslot<overlayservice> slot;
    return slot;
}
