/*
 * Keeps the one slot in a function-local static, built on first call.
 */
#include "ipc/appgroupservice.h"

#include "MiscClasses/serviceslot.h"

serviceslot<appgroupservice>& appgroupservice_slot()
{
    static serviceslot<appgroupservice> slot;
    return slot;
}
