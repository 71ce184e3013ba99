// A file the first synchronisation brought down into a folder it made, edited
// by the user as soon as the engine has nothing left to do (the life of the
// client's announcements of its own writes not waited out): the edit arrives.
#include "engine/EventManager.h"
#include "tests/scenarios/scenario_fixture.h"

#include <QDateTime>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

class EditAfterFirstSync : public ScenarioTest
{
protected:
    // An announcement of the client's own write at the path still lives.
    bool announced(const std::string& path) const
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (const local_ptr& counter : EventManager::getInstance()->counterEvents())
            if (counter->getSourcePath() == path &&
                now - static_cast<qint64>(counter->getTime()) <= EventManager::COUNTER_EVENT_LIFETIME_MS)
                return true;
        return false;
    }
};

TEST_F(EditAfterFirstSync, AnEditMadeAsSoonAsTheEngineIsIdleReachesThePlatform)
{
    remote_folder("Docs");
    remote_file("Docs/plan.txt", "from the platform");
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(within(
        std::chrono::seconds(90),
        [&] {
            return disk() == tree_snapshot{{"Docs", folder_mark},
                                           {"Docs/plan.txt", md5_hex("from the platform")}} &&
                   engine_idle();
        },
        "the first synchronisation never settled"));
    const bool still_announced = announced(local("Docs/plan.txt"));

    const std::string edit = "edited by the user right after the first synchronisation";
    local_file("Docs/plan.txt", edit);

    EXPECT_TRUE(within(
        std::chrono::seconds(60), [&] { return on_platform("Docs/plan.txt", edit); },
        "the edit never reached the platform"))
        << "announcement still living at the edit: " << still_announced;
    ASSERT_TRUE(wait_idle());
    const tree_snapshot expected = {{"Docs", folder_mark}, {"Docs/plan.txt", md5_hex(edit)}};
    expect_both_sides(expected);
}

} // namespace

} // namespace RUVED_UNITY_ID
