// The windowless shell: with no window to read them, the message bus and the
// transfer table are still drained, and a request to close reaches its quit.
#include "MiscClasses/containerkeys.h"
#include "MiscClasses/loggingtypes.h"
#include "MiscClasses/msgdispatch.h"
#include "app/startup/startupshell.h"
#include "http/connectionspeedmanager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <string>

namespace RUVED_UNITY_ID {

namespace {

namespace keys = containerkeys;
using message = genericcontainer<std::string>;

// Adds up the four places this test looks at: two groups and two single keys. A message under
// another key is not counted, so zero means only that these four are empty.
std::size_t on_bus()
{
    msgdispatch* bus = msgdispatch::get_instance();
    return bus->get_group(keys::GUI_MSGS, false).size() +
           bus->get_group(keys::ERROR_NOTIF_GROUP, false).size() +
           bus->get(keys::MSG_BRING_FRONT, false).size() + bus->get(keys::MSG_CLOSE_APP, false).size();
}

// Each path maps to its own collection of transfers, so the inner sizes are summed: two transfers
// of one path count as two.
std::size_t in_table()
{
    std::size_t count = 0;
    for (const auto& path : ConnectionSpeedManager::get_instance()->get_tranfers())
        count += path.second.size();
    return count;
}

// Tests the condition before the clock, so one that already holds returns true at once, even with
// ms at 0. Between tries it runs this thread's Qt events, without which work queued on this thread
// would not advance. The limit is checked once a round, so a wait can overrun it slightly.
template <typename Condition> bool within(int ms, Condition condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    return true;
}

// Brings one transfer to its end: all 4096 bytes counted, then done for an even n and failed for
// an odd one, so that both endings have to leave the table.
void finished_download(int n)
{
    ConnectionSpeedManager* table = ConnectionSpeedManager::get_instance();
    const unsigned int id = table->create_transfer_in_progress(1, "/home/user/Sync/f" + std::to_string(n),
                                                               4096, TransferDirection::DOWNLOAD);
    table->update_transfer_in_progress(id, 4096, false);
    if (n % 2 == 0)
        table->mark_transfer_as_done(id);
    else
        table->mark_transfer_as_failed(id);
}

} // namespace

TEST(HeadlessShell, DrainsTheBusAndEndedTransfersWithoutAWindow)
{
    // What earlier cases of the process left on the bus and in the table.
    msgdispatch::dispose();
    ConnectionSpeedManager::dispose();
    ASSERT_EQ(on_bus(), 0u);
    ASSERT_EQ(in_table(), 0u);
    // Declared outside the block below, because the shell's two callbacks hold references to these
    // counters and must not outlive them.
    std::atomic<int> started{0};
    std::atomic<int> quits{0};
    {
        headless_shell shell([&] { ++started; }, [&] { ++quits; });
        shell.start_windows(false);
        EXPECT_EQ(started.load(), 1);
        // Over 2000 rounds this gives 667 TRANSFER and 1333 STATUS lines, with 1000 transfers done
        // and 1000 failed.
        for (int n = 0; n < 2000; ++n) {
            auto* line = new message();
            line->set(keys::TYPE, n % 3 == 0 ? guilogging::TRANSFER : guilogging::STATUS);
            line->set(keys::MESSAGE, std::string("/f") + std::to_string(n));
            msgdispatch::get_instance()->add_to_group(line, keys::GUI_MSGS);
            finished_download(n);
        }
        auto* front = new message();
        front->set(keys::MSG_BRING_FRONT, 1);
        msgdispatch::get_instance()->add(front);
        EXPECT_TRUE(within(5000, [] { return on_bus() == 0 && in_table() == 0; }))
            << on_bus() << " messages on the bus, " << in_table() << " transfers in the table";
        // Bringing the window to the front is consumed like the rest, but must not be taken for a
        // request to close.
        EXPECT_EQ(quits.load(), 0);

        auto* close = new message();
        close->set(keys::MSG_CLOSE_APP, 1);
        msgdispatch::get_instance()->add(close);
        EXPECT_TRUE(within(5000, [&] { return quits.load() == 1; }));
        shell.stop();
    }
    EXPECT_EQ(on_bus(), 0u);
}

} // namespace RUVED_UNITY_ID
