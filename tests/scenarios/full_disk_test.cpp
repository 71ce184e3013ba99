// A full local disk pauses the downloads; once it frees up, the retry the
// errors view runs (through the GUI updater's actions) resumes them without
// a restart.
#include "tests/scenarios/scenario_fixture.h"

#include "errors/error_manager.h"
#include "errors/local_space.h"
#include "gui/shell/erroractions.h"
#include "gui/shell/tolvanemainwindow.h"
#include "http/connectionspeedmanager.h"
#include "platform/free_space.h"
#include "platform/services.h"

#include <QCoreApplication>
#include <atomic>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

// Replaces the client's view of free disk space with a number the tests control, so a disk can be
// full and then free up without filling a real one. Both tests install it before starting the
// client, wait until transfers are paused or an error is listed, raise the number and expect the
// pending download to finish. They differ in what restarts it: a retry through the errors'
// actions, or the client's own repeated check.
class SwitchableSpace : public platform::free_space_service
{
public:
    // Zero from the start, so the disk is full for the very first download. Atomic because the
    // test changes it while the client's threads may be reading it.
    std::atomic<std::uint64_t> bytes{0};
    bool free_space(const std::string&, std::uint64_t& free) override
    {
        free = bytes;
        return true;
    }
};

class FullDisk : public ScenarioTest
{
protected:
    // The services are shared by the whole process; without the reset the fake space would still
    // be installed for the tests that follow.
    ~FullDisk() override { platform::services().reset(); }

    // The GUI thread's loop runs while the condition is awaited.
    template <typename Condition>::testing::AssertionResult pumping(Condition holds, const char* what)
    {
        return within(
            std::chrono::seconds(60),
            [&] {
                // Events are handled before the condition is checked, for at most about 20 ms a
                // turn, so work queued to this thread can take effect while it waits.
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                return holds();
            },
            what);
    }
};

TEST_F(FullDisk, ADiskThatFreesUpIsRetriedFromTheErrorsActionsAndTheDownloadsResume)
{
    auto space = std::make_shared<SwitchableSpace>();
    platform::services().set_free_space(space);
    TolvaneMainWindow controller(TolvaneMainWindow::hooks{});
    controller.start_gui_refresh();

    remote_file("report.pdf", "the report's bytes");
    ASSERT_TRUE(start_client());
    // Waiting for a non-empty list is also what makes the later front() valid.
    ASSERT_TRUE(pumping([] { return !erroractions::instance()->ids().empty(); },
                        "the full disk reached the errors' actions"));
    EXPECT_TRUE(ConnectionSpeedManager::get_instance()->are_transfers_paused());
    EXPECT_FALSE(disk().count("report.pdf")) << "nothing written on a full disk";

    // 2^40 bytes, 1 TiB, far more than the small file needs. The cast comes first because shifting
    // a plain int by 40 is undefined.
    space->bytes = std::uint64_t(1) << 40;
    const unsigned int id = erroractions::instance()->ids().front();
    ASSERT_TRUE(erroractions::instance()->retry(id));
    ASSERT_TRUE(pumping([] { return !ConnectionSpeedManager::get_instance()->are_transfers_paused(); },
                        "the transfers resumed"));
    ASSERT_TRUE(pumping([this] { return disk().count("report.pdf") == 1; }, "the download ran again"));
    ASSERT_TRUE(wait_idle());
    expect_both_sides({{"report.pdf", md5_hex("the report's bytes")}});
    // Resuming is not enough: the error's entry must also leave the list, which may need the event
    // loop, so the wait pumps it.
    EXPECT_TRUE(pumping([] { return erroractions::instance()->ids().empty(); }, "the record went"));
    controller.stop();
}

// Without a window nobody presses retry: the client looks at the disk again
// by itself and the downloads resume once it has room.
TEST_F(FullDisk, WithoutAWindowTheDownloadsResumeOnceTheDiskHasRoom)
{
    // A registry of its own, whose watch starts with the short interval.
    error_manager::dispose();
    local_space::set_check_interval(std::chrono::milliseconds(100));
    auto space = std::make_shared<SwitchableSpace>();
    // Installed before the client starts, so that no download sees the real disk's space.
    platform::services().set_free_space(space);

    remote_file("report.pdf", "the report's bytes");
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(within(
        std::chrono::seconds(60),
        [] { return ConnectionSpeedManager::get_instance()->are_transfers_paused(); },
        "the full disk paused the transfers"));
    // Five times the 100 ms interval, which leaves time for repeated checks that must not resume
    // the transfers while the space is still zero.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(ConnectionSpeedManager::get_instance()->are_transfers_paused()) << "still full: still paused";
    EXPECT_FALSE(disk().count("report.pdf")) << "nothing written on a full disk";

    space->bytes = std::uint64_t(1) << 40;
    // Nothing calls retry here and no events are pumped; the changed number alone has to bring the
    // transfers back.
    ASSERT_TRUE(within(
        std::chrono::seconds(60),
        [] { return !ConnectionSpeedManager::get_instance()->are_transfers_paused(); },
        "the transfers resumed"));
    ASSERT_TRUE(within(
        std::chrono::seconds(60), [this] { return disk().count("report.pdf") == 1; },
        "the download ran again"));
    ASSERT_TRUE(wait_idle());
    expect_both_sides({{"report.pdf", md5_hex("the report's bytes")}});
    // The interval is set through a static call and outlives this test's objects, so it is put
    // back to a long one for later tests.
    local_space::set_check_interval(std::chrono::seconds(30));
}

} // namespace

} // namespace RUVED_UNITY_ID
