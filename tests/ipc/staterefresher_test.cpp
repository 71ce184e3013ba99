/*
 * Checks which state changes are announced to the refresher service and in what form. A test sets
 * states on a state_manager, flushes its writes, then destroys it so that pending announcements go
 * out to a loopback listener. The listener's port reaches the sender through the refresher info
 * file. The store and the refresher are installed in shared slots, which SetUp fills before a
 * manager is created and TearDown empties again.
 */
#include "ipc/staterefresher.h"

#include "MiscClasses/appfilesystem.h"
#include "ipc/localhelpers.h"
#include "model/state_manager.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/state_doubles.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>

namespace RUVED_UNITY_ID {

using ruvedtest::LoopbackListener;
using std::chrono::milliseconds;

namespace {

const std::string T = "/srv/tasks/T";

// The state manager's announcements reach the refresher service as "r|path"
// lines, one connection each.
class StateRefresher : public ::testing::Test
{
protected:
    // The port file is written first, so the refresher finds this listener's port whenever it
    // looks it up.
    void SetUp() override
    {
        localhelpers::set_enabled(true);
        ruvedtest::write_file(filesystem::get_refresher_info_location(), std::to_string(listener.port()));
        path_state_store_slot().install(store);
        install_state_refresher();
    }
    void TearDown() override
    {
        explorer_refresher::maker_slot().install(nullptr);
        path_state_store_slot().install(nullptr);
        localhelpers::set_enabled(false);
    }

    // Takes ownership of the manager, because its destruction is what releases the last lines. The
    // result is sorted, so tests must list expected lines in byte order rather than in order of
    // arrival.
    std::vector<std::string> lines_after_stop(std::unique_ptr<state_manager> manager, std::size_t expected)
    {
        manager.reset(); // the writer's last pass, then the refresher sends what it holds
        EXPECT_TRUE(listener.wait_for(expected, milliseconds(5000)));
        // Expected to time out: one line beyond the expected number within 300 ms is a failure.
        EXPECT_FALSE(listener.wait_for(expected + 1, milliseconds(300)));
        std::vector<std::string> lines = listener.received();
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    ruvedtest::FakeHome home;
    LoopbackListener listener;
    std::shared_ptr<ruvedtest::RecordingStateStore> store =
        std::make_shared<ruvedtest::RecordingStateStore>();
};

TEST_F(StateRefresher, WrittenChangesAreSentAsLines)
{
    auto manager = std::make_unique<state_manager>();
    manager->register_task(1, T);
    manager->set_state(1, T + "/a", FileStatus::Ok, true);
    // The task folder is announced along with the file, and each goes out twice, which makes four
    // lines. The folder's lines sort first because a line feed is lower than a slash.
    manager->flush_database_writes();
    // Told after the write and re-notified in the same first pass.
    EXPECT_EQ(
        (std::vector<std::string>{"r|" + T + "\n", "r|" + T + "\n", "r|" + T + "/a\n", "r|" + T + "/a\n"}),
        lines_after_stop(std::move(manager), 4));
}

TEST_F(StateRefresher, UnchangedStateIsAnnouncedAtOnce)
{
    auto manager = std::make_unique<state_manager>();
    manager->register_task(1, T);
    // Stores the status without asking for an announcement. The later call repeats it with true,
    // so there is no change to write, and one line for the file alone goes out.
    manager->set_state(1, T + "/a", FileStatus::Ok, false);
    manager->flush_database_writes();
    manager->set_state(1, T + "/a", FileStatus::Ok, true);
    EXPECT_EQ(std::vector<std::string>{"r|" + T + "/a\n"}, lines_after_stop(std::move(manager), 1));
}

struct unsafe_case
{
    const char* name;
    std::string path;
};

// GoogleTest prints parameters with this operator, which keeps control characters from the path
// out of the test output.
std::ostream& operator<<(std::ostream& out, unsafe_case const& c)
{
    return out << c.name;
}

class UnsafeRefresherPath : public StateRefresher, public ::testing::WithParamInterface<unsafe_case>
{
};

// The unsafe path takes the same steps as the safe one after it. The safe line's arrival proves
// that sending works, so the missing line can only be due to the path.
TEST_P(UnsafeRefresherPath, IsNeverSent)
{
    auto manager = std::make_unique<state_manager>();
    manager->register_task(1, T);
    const std::string path = T + "/" + GetParam().path;
    manager->set_state(1, path, FileStatus::Ok, false);
    manager->flush_database_writes();
    manager->set_state(1, path, FileStatus::Ok, true); // announced at once
    manager->set_state(1, T + "/safe", FileStatus::Ok, false);
    manager->flush_database_writes();
    manager->set_state(1, T + "/safe", FileStatus::Ok, true);
    EXPECT_EQ(std::vector<std::string>{"r|" + T + "/safe\n"}, lines_after_stop(std::move(manager), 1));
    // Asks the filter directly as well, so a failure shows whether the check or its use in sending
    // is at fault.
    EXPECT_FALSE(refresher_line_safe(path));
}

// The first row would otherwise arrive as two lines, the second being r|/etc. The others show that
// the filter covers control characters in general, from tab up to delete (0x7f), not just line
// ends.
INSTANTIATE_TEST_SUITE_P(Cases, UnsafeRefresherPath,
                         ::testing::Values(unsafe_case{"LineFeed", "a\nr|/etc"},
                                           unsafe_case{"CarriageReturn", "a\r"}, unsafe_case{"Tab", "a\tb"},
                                           unsafe_case{"Escape", "a\x1b[2J"}, unsafe_case{"Delete", "a\x7f"}),
                         [](const ::testing::TestParamInfo<unsafe_case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

} // namespace RUVED_UNITY_ID
