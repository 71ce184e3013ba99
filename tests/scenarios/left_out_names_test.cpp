// Files the sync filter never synchronises ("Thumbs.db", "desktop.ini",
// ".DS_Store"): written into a synchronised folder, they stay on the disk
// alone, and the client has nothing left to do: it goes idle and says it is
// in sync.
#include "tests/scenarios/scenario_fixture.h"
#include "tests/support/case_name.h"

#include "engine/EventManager.h"
#include "storage/TaskManager.h"

#include <filesystem>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

enum class Written
{
    BeforeTheStart, // found by the first synchronisation
    WhileRunning,   // a new file the watcher reports
    EditedTwice     // written, then changed again
};

struct LeftOutCase
{
    std::string name;
    std::string path; // relative to "Work"
    Written when;
};

void PrintTo(const LeftOutCase& c, std::ostream* os)
{
    *os << c.name;
}

class LeftOutName : public ScenarioTest, public ::testing::WithParamInterface<LeftOutCase>
{
};

TEST_P(LeftOutName, StaysOnTheDiskAndTheClientGoesIdle)
{
    const LeftOutCase& c = GetParam();
    remote_folder("Photos");
    remote_file("Photos/beach.jpg", "beach");
    if (c.when == Written::BeforeTheStart) {
        std::filesystem::create_directories(local("Photos"));
        local_file(c.path, "written by the file manager");
    }
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());

    if (c.when != Written::BeforeTheStart)
        local_file(c.path, "written by the file manager");
    if (c.when == Written::EditedTwice) {
        ASSERT_TRUE(wait_idle());
        local_file(c.path, "changed by the file manager");
    }
    ASSERT_TRUE(wait_idle());
    const tree_snapshot expected = {{"Photos", folder_mark}, {"Photos/beach.jpg", md5_hex("beach")}};
    EXPECT_EQ(remote(), expected) << difference(remote(), expected);
    EXPECT_TRUE(std::filesystem::exists(local(c.path)));
    EventManager* engine = EventManager::getInstance();
    int pending = -1;
    int running = -1;
    engine->runOnCoordinator([&] {
        engine->calculateNumberEventList();
        pending = engine->getPendingEventNumber();
        running = engine->getProcessEventNumber();
    });
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(running, 0);
    // Its first synchronisation over: the status says in sync, not "first_sync=running".
    EXPECT_TRUE(TaskManager::getInstance()->isFullySyncOnce(task_id));
    EXPECT_FALSE(TaskManager::getInstance()->hasNotInitTask());
}

INSTANTIATE_TEST_SUITE_P(
    Names, LeftOutName,
    ::testing::Values(LeftOutCase{"ThumbsDbAtTheTop", "Thumbs.db", Written::WhileRunning},
                      LeftOutCase{"ThumbsDbInAFolder", "Photos/Thumbs.db", Written::WhileRunning},
                      LeftOutCase{"ThumbsDbBeforeTheStart", "Photos/Thumbs.db", Written::BeforeTheStart},
                      LeftOutCase{"ThumbsDbEditedTwice", "Photos/Thumbs.db", Written::EditedTwice},
                      LeftOutCase{"DesktopIni", "Photos/desktop.ini", Written::WhileRunning},
                      LeftOutCase{"DsStore", "Photos/.DS_Store", Written::WhileRunning}),
    ruvedtest::CaseName());

} // namespace

} // namespace RUVED_UNITY_ID
