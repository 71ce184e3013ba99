/*
 * Follows path states from a state_manager through the installed store into the database file.
 * Changes wait in the manager until a flush or its destruction writes them out, and the cases read
 * the file through a separate connection to see what really landed. The store has to be installed
 * before a manager is used and taken out before the facade is disposed of.
 */
#include "model/state_manager.h"

#include "storage/databasesynchronisation.h"
#include "storage/statestore.h"
#include "tests/support/sqlite_helpers.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

// The path states written through the database facade into statescache.db.
class StateStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        install_database_state_store();
        states_db = databasesynchronisation::get_instance()->states_cache_path();
        task = home.root() + "/T";
    }
    void TearDown() override
    {
        // Uninstalled first, so that the slot no longer leads to a facade that is gone.
        path_state_store_slot().install(nullptr);
        databasesynchronisation::dispose();
    }
    std::vector<std::string> rows(std::string const& sql)
    {
        ruvedtest::SqliteFile file(states_db);
        return file.rows(sql);
    }

    ruvedtest::FakeHome home;
    std::string states_db;
    std::string task;
};

TEST_F(StateStore, StopRightAfterAChangeLosesNothing)
{
    {
        // No flush is called: the end of this scope destroys the manager, and that alone has to
        // write what is pending.
        state_manager manager;
        manager.register_task(1, task);
        manager.set_state(1, task + "/a/f", FileStatus::Offline, LockType::LockedByMe, false);
    }
    // Columns are joined with "|". The parents take the file's state, 4 for Offline, but not its
    // lock: they keep 1 while the file has 2.
    EXPECT_EQ((std::vector<std::string>{task + "|4|1", task + "/a|4|1", task + "/a/f|4|2"}),
              rows("SELECT name,state,lockstate FROM state ORDER BY name"));
    EXPECT_EQ(std::vector<std::string>{task}, rows("SELECT * FROM syncdir"));
}

TEST_F(StateStore, RefusedWriteIsRetriedAndLandsOnceTheDatabaseAcceptsIt)
{
    state_manager manager;
    manager.register_task(1, task);
    {
        ruvedtest::SqliteFile file(states_db);
        // The trigger lives in the file, so the manager's own connection meets it too. Inserts
        // into state fail while reads still work.
        ASSERT_EQ(SQLITE_OK, file.exec("CREATE TRIGGER refuse BEFORE INSERT ON state "
                                       "BEGIN SELECT RAISE(ABORT, 'read only'); END;"));
    }
    manager.set_state(1, task + "/f", FileStatus::Ok, false);
    manager.flush_database_writes();
    EXPECT_TRUE(rows("SELECT name FROM state").empty());
    // The task folder and the file: a refused write stays queued and is not dropped.
    EXPECT_EQ(2u, manager.pending_writes());
    {
        ruvedtest::SqliteFile file(states_db);
        ASSERT_EQ(SQLITE_OK, file.exec("DROP TRIGGER refuse;"));
    }
    manager.flush_database_writes();
    EXPECT_EQ(0u, manager.pending_writes());
    EXPECT_EQ((std::vector<std::string>{task + "|1", task + "/f|1"}),
              rows("SELECT name,state FROM state ORDER BY name"));
}

TEST_F(StateStore, RemovalDeletesTheRows)
{
    state_manager manager;
    manager.register_task(1, task);
    manager.set_state(1, task + "/a/f", FileStatus::Ok, false);
    // Puts the rows in the file first, so that the removal has something to delete there.
    manager.flush_database_writes();
    manager.remove_state(1, task + "/a", false);
    manager.flush_database_writes();
    EXPECT_EQ(std::vector<std::string>{task}, rows("SELECT name FROM state"));
    manager.unregister_task(1);
    EXPECT_TRUE(rows("SELECT * FROM syncdir").empty());
}

} // namespace

} // namespace RUVED_UNITY_ID
