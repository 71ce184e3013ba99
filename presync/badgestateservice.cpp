/*
 * Gives callers one shared slot, constructed on the first call.
 */
#include "presync/badgestateservice.h"

#include "MiscClasses/serviceslot.h"

serviceslot<badgestateservice>& badgestateservice_slot()
{
    static serviceslot<badgestateservice> slot;
    return slot;
}
