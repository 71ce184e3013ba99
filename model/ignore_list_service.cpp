/*
 * Provides the single shared slot for the service, built at the first call.
 */
#include "model/ignore_list_service.h"

serviceslot<ignore_list_service>& ignore_list_service_slot()
{
    static serviceslot<ignore_list_service> slot;
    return slot;
}
