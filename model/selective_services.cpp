/*
 * Holds the process-wide slots through which the selective synchronisation finds its services.
 * Each slot is a static inside its accessor, created on the first call, so code that runs during
 * static initialisation can use it whatever the order of the source files.
 */
#include "model/tree_platform_client.h"

#include "MiscClasses/serviceslot.h"
#include "model/branch_synchronizer.h"
#include "model/local_cache_comparison.h"
#include "model/selective_sync_store.h"

serviceslot<tree_platform_client>& tree_platform_client_slot()
{
    static serviceslot<tree_platform_client> slot;
    return slot;
}

serviceslot<selective_sync_store>& selective_sync_store_slot()
{
    static serviceslot<selective_sync_store> slot;
    return slot;
}

serviceslot<local_cache_comparison>& local_cache_comparison_slot()
{
    static serviceslot<local_cache_comparison> slot;
    return slot;
}

serviceslot<branch_synchronizer>& branch_synchronizer_slot()
{
    static serviceslot<branch_synchronizer> slot;
    return slot;
}
