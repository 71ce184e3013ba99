#include "model/tree_platform_client.h"

#include "MiscClasses/serviceslot.h"
#include "model/branch_synchronizer.h"
#include "model/local_cache_comparison.h"
#include "model/selective_sync_store.h"

namespace {

serviceslot<tree_platform_client>& client_slot()
{
    static serviceslot<tree_platform_client> slot;
    return slot;
}

serviceslot<selective_sync_store>& store_slot()
{
    static serviceslot<selective_sync_store> slot;
    return slot;
}

} // namespace

void tree_platform_client::install(std::shared_ptr<tree_platform_client> client)
{
    client_slot().install(std::move(client));
}

std::shared_ptr<tree_platform_client> tree_platform_client::current()
{
    return client_slot().get();
}

void selective_sync_store::install(std::shared_ptr<selective_sync_store> store)
{
    store_slot().install(std::move(store));
}

std::shared_ptr<selective_sync_store> selective_sync_store::current()
{
    return store_slot().get();
}

namespace {

serviceslot<local_cache_comparison>& comparison_slot()
{
    static serviceslot<local_cache_comparison> slot;
    return slot;
}

} // namespace

void local_cache_comparison::install(std::shared_ptr<local_cache_comparison> comparison)
{
    comparison_slot().install(std::move(comparison));
}

std::shared_ptr<local_cache_comparison> local_cache_comparison::current()
{
    return comparison_slot().get();
}

namespace {

serviceslot<branch_synchronizer>& synchronizer_slot()
{
    static serviceslot<branch_synchronizer> slot;
    return slot;
}

} // namespace

void branch_synchronizer::install(std::shared_ptr<branch_synchronizer> synchronizer)
{
    synchronizer_slot().install(std::move(synchronizer));
}

std::shared_ptr<branch_synchronizer> branch_synchronizer::current()
{
    return synchronizer_slot().get();
}
