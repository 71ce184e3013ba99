/*
 * Adapts the path-state store interface to the database facade; the class has no state, and its
 * calls return the facade's results unchanged.
 */
#include "storage/statestore.h"

#include "model/state_services.h"
#include "storage/databasesynchronisation.h"

namespace {

class database_state_store : public path_state_store
{
public:
    bool add_states(pathstatemap const& states) override
    {
        return databasesynchronisation::get_instance()->add_states(states);
    }
    bool delete_states(pathstatemap const& states) override
    {
        return databasesynchronisation::get_instance()->delete_states(states);
    }
    bool add_sync_dir(std::string const& directory) override
    {
        return databasesynchronisation::get_instance()->add_sync_dir(directory);
    }
    bool delete_sync_dir(std::string const& directory) override
    {
        return databasesynchronisation::get_instance()->delete_sync_dir(directory);
    }
    bool local_file_cached(QString const& path, int task) override
    {
        return databasesynchronisation::get_instance()->fileExists(path, task, true);
    }
};

} // namespace

void install_database_state_store()
{
    // Only the adapter is created here; the facade's instance is not asked for until one of the
    // store's methods is called.
    path_state_store_slot().install(std::make_shared<database_state_store>());
}
