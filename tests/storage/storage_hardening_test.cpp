/*
 * Checks how storage and its neighbours behave when something is refused or damaged: a link in
 * place of a database, files filled with junk, a restart without its script, and an event list
 * that begins at number zero. The facade cases share singletons, which TearDown disposes of so
 * that each case opens its files afresh.
 */
#include "MiscClasses/appfilesystem.h"
#include "storage/configurationmanager.h"
#include "storage/databaseframe.h"
#include "storage/databasesynchronisation.h"
#include "storage/eventnumbertable.h"
#include "storage/statescache.h"
#include "tests/support/dblog_watch.h"
#include "tests/support/temp_env.h"

#include <QCoreApplication>
#include <QTimer>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <unistd.h>

namespace RUVED_UNITY_ID {

using namespace ruvedtest;

namespace {

// A link planted in place of a database file.
struct PlantedDatabase
{
    // Becomes the suffix of the test's name, where GoogleTest accepts only ASCII letters, digits
    // and underscores.
    const char* name;
    bool target_exists;
};

class PlantedDatabaseTest : public ::testing::TestWithParam<PlantedDatabase>
{
};

} // namespace

TEST_P(PlantedDatabaseTest, IsRefusedAndItsTargetLeftAlone)
{
    TempDir dir;
    const std::string target = dir.child("victim.db");
    if (GetParam().target_exists)
        write_file(target, "");
    // SQLite follows links by default, so an open that went through would create the missing
    // target or write the schema into the empty one. The checks below look for both.
    ASSERT_EQ(0, ::symlink(target.c_str(), dir.child("statescache.db").c_str()));
    DbLogWatch watch;
    EXPECT_FALSE(statescache::init_states_cache_db(dir.child("statescache.db")));
    EXPECT_EQ(databaseframe::open_database(dir.child("statescache.db")), nullptr);
    EXPECT_EQ(boost::filesystem::exists(target), GetParam().target_exists);
    if (GetParam().target_exists) {
        EXPECT_EQ(boost::filesystem::file_size(target), 0u) << "the schema went through the link";
    }
    // Matched against the logged text, so rewording that message breaks this case.
    EXPECT_TRUE(watch.contains("Lien symbolique refuse"));
}

INSTANTIATE_TEST_SUITE_P(Links, PlantedDatabaseTest,
                         ::testing::Values(PlantedDatabase{"ToMissingFile", false},
                                           PlantedDatabase{"ToExistingFile", true}),
                         [](const ::testing::TestParamInfo<PlantedDatabase>& info) {
                             return std::string(info.param.name);
                         });

namespace {

class FacadeFiles : public ::testing::Test
{
protected:
    void TearDown() override
    {
        configurationmanager::dispose();
        databasesynchronisation::dispose();
    }

    // A SQLite file has to begin with a fixed header, which a run of "x" is not, so reading the
    // file as a database fails.
    static void spoil(const std::string& path) { write_file(path, std::string(8192, 'x')); }

    FakeHome home;
};

} // namespace

TEST_F(FacadeFiles, SaveThatCannotWriteTheConfigurationKeepsTheCaches)
{
    auto* facade = databasesynchronisation::get_instance();
    ASSERT_TRUE(facade->add_state("/sync/a", FileStatus::Ok, LockType::NoLock));
    // Spoiled before the manager is first asked for, so that it meets the damaged file when it
    // loads.
    spoil(filesystem::get_config_file_location());
    auto* manager = configurationmanager::get_instance();
    ASSERT_TRUE(manager->get_config().tasks.empty()) << "the unreadable configuration gives the default one";
    EXPECT_FALSE(manager->save_config_file());
    std::vector<std::string> names;
    EXPECT_TRUE(facade->getPathWithState(FileStatus::Ok, names));
    // The default configuration has no tasks, yet the failed save must not clear states that
    // belong to the tasks still on disk.
    EXPECT_EQ(names, std::vector<std::string>{"/sync/a"});
}

TEST_F(FacadeFiles, CorruptStatesCacheReadSaysSo)
{
    auto* facade = databasesynchronisation::get_instance();
    ASSERT_TRUE(facade->add_state("/sync/a", FileStatus::Ok, LockType::NoLock));
    // Lets go of the open connection, so that the next get_instance() starts from the spoiled
    // file.
    databasesynchronisation::dispose();
    spoil(filesystem::get_states_cache_db_location());
    DbLogWatch watch;
    // Filled beforehand to show that a failed read empties the list and does not leave old names
    // in it.
    std::vector<std::string> names{"stale"};
    EXPECT_FALSE(databasesynchronisation::get_instance()->getPathWithState(FileStatus::Ok, names));
    EXPECT_TRUE(names.empty());
    EXPECT_GT(watch.size(), 0u);
}

TEST(RestartApp, RefusedScriptLeavesTheProgramRunning)
{
    // No "reboot.sh" next to the test program: the restart is refused.
    bool still_running = false;
    QTimer::singleShot(0, [] { userconfigmaintenance::restartApp(); });
    // If the restart ended the event loop, exec() would return before these 300 ms are up and the
    // flag would stay false.
    QTimer::singleShot(300, [&] {
        still_running = true;
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    EXPECT_TRUE(still_running);
}

TEST(EventResume, PendingNumberZeroResumesFromTheStart)
{
    // Zero is a real event number and not a mark for "none": passing over it would make 5 the
    // first pending one. The backlog keeps all three entries, including 3, whose flag is true.
    const eventresume resume = compute_event_resume({{0, false}, {3, true}, {5, false}});
    EXPECT_EQ(resume.resume, 0u);
    EXPECT_EQ(resume.backlog.size(), 3u);
}

} // namespace RUVED_UNITY_ID
