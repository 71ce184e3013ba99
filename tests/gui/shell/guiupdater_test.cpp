// The GUI updater: what one refresh emits for the bus, the transfer table and
// the counters, that it frees every record it takes, and its thread's end.
#include "MiscClasses/containerkeys.h"
#include "MiscClasses/loggingtypes.h"
#include "MiscClasses/msgdispatch.h"
#include "api/apimanager.h"
#include "api/businessmethods.h"
#include "gui/shell/guiupdater.h"
#include "http/connectionspeedmanager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

namespace keys = containerkeys;
using message = genericcontainer<std::string>;

// Counts the records alive: each one's destruction is seen.
std::atomic<int> alive{0};
// The copy constructor counts too, so each destruction is matched by a construction and the
// counter returns to 0 when the last instance has gone.
struct lifetime
{
    lifetime() { ++alive; }
    lifetime(const lifetime&) { ++alive; }
    ~lifetime() { --alive; }
};

// Gives the message a shared marker beside its real content. The marker dies with the last
// container that holds it, so alive at 0 after a refresh proves that the posted records were
// deleted. The pointer is raw: once posted, the record is the receiver's to free, and the tests do
// not use it again.
message* counted()
{
    auto* m = new message();
    m->set("lifetime", std::make_shared<lifetime>());
    return m;
}

void post_group(const std::string& group, message* m)
{
    msgdispatch::get_instance()->add_to_group(m, group);
}

// A line for the GUI group. Its type decides which signal the updater emits, or whether the line
// joins the pending transfer notices, and its text goes out with the signal.
message* gui_line(guilogging::guilogging type, const std::string& text)
{
    message* m = counted();
    m->set(keys::TYPE, type);
    m->set(keys::MESSAGE, text);
    return m;
}

// Makes a message with one key of interest, to be added to the bus outside any group and found
// there by that key.
template <typename T> message* loose(const std::string& key, const T& value)
{
    message* m = counted();
    m->set(key, value);
    return m;
}

// Runs the updater without its thread: a test calls guiRefresh itself and reads what was emitted.
// Each signal is written as a short line into signals_seen, in the order of emission. The
// connections name no receiver object, so the slots run directly inside the refresh and the list
// is complete when it returns.
class UpdaterTest : public ::testing::Test
{
protected:
    UpdaterTest()
    {
        guiupdater_sources sources;
        // The sources read the fixture's members at the time of the call, so a test can change
        // events, state or settings between two refreshes.
        sources.events_count = [this] { return events; };
        sources.connection_state = [this] { return state; };
        sources.settings = [this] { return settings; };
        updater = std::make_unique<GuiUpdater>(sources);
        QObject::connect(updater.get(), &GuiUpdater::sendConnexionState,
                         [this](unsigned int) { seen("state"); });
        QObject::connect(updater.get(), &GuiUpdater::sendConnectedTray, [this] { seen("connected"); });
        QObject::connect(updater.get(), &GuiUpdater::sendSynchronisingTray,
                         [this] { seen("synchronising"); });
        QObject::connect(updater.get(), &GuiUpdater::sendDisconnectedTray, [this] { seen("disconnected"); });
        QObject::connect(updater.get(), &GuiUpdater::sendPausedTray, [this] { seen("paused"); });
        QObject::connect(updater.get(), &GuiUpdater::sendNoTray, [this] { seen("no task"); });
        QObject::connect(updater.get(), &GuiUpdater::notifyTrayIconPopupText,
                         [this](const std::string& text) { seen("tray text"), tray_text = text; });
        QObject::connect(updater.get(), &GuiUpdater::sendState,
                         [this](const std::string& text) { seen("status " + text); });
        QObject::connect(updater.get(), &GuiUpdater::sendErrorMessage,
                         [this](const std::string& text) { seen("error " + text); });
        QObject::connect(updater.get(), &GuiUpdater::notifyLock,
                         [this](const std::string& text) { seen("lock " + text); });
        QObject::connect(updater.get(), &GuiUpdater::notifyTransfer,
                         [this](const std::string& path) { seen("transfer " + path); });
        QObject::connect(updater.get(), &GuiUpdater::notifyTransfers,
                         [this](unsigned int n) { seen("transfers " + std::to_string(n)); });
        QObject::connect(updater.get(), &GuiUpdater::askAppToQuit, [this] { seen("quit"); });
        QObject::connect(updater.get(), &GuiUpdater::showLastWindow, [this] { seen("front"); });
        QObject::connect(updater.get(), &GuiUpdater::notifySyncIsPaused, [this](bool paused) {
            seen(std::string("sync paused ") + (paused ? "yes" : "no"));
        });
        // Joins the ids of one signal into one line: a list of 7 and 8 becomes "password 7 8".
        QObject::connect(updater.get(), &GuiUpdater::askUsrPasswordReset,
                         [this](const std::list<unsigned long long>& ids) {
                             std::string line = "password";
                             for (const unsigned long long id : ids)
                                 line += " " + std::to_string(id);
                             seen(line);
                         });
        QObject::connect(updater.get(), &GuiUpdater::notifyErrorDeleted,
                         [this](unsigned int id) { seen("error deleted " + std::to_string(id)); });
        // The suffix tells that a retry action came along: id 6 with one gives "local storage 6
        // retry".
        QObject::connect(updater.get(), &GuiUpdater::notifyInsufficientLocalStorage,
                         [this](unsigned int id, const error_callback& callbacks) {
                             seen("local storage " + std::to_string(id) + (callbacks.retry ? " retry" : ""));
                         });
        QObject::connect(updater.get(), &GuiUpdater::taskStopped, [this](int task, bool persist) {
            seen("task stopped " + std::to_string(task) + (persist ? " persist" : ""));
        });
        // The transfer lists are recorded by their size, so three removed ids give "delete 3".
        QObject::connect(
            updater.get(), &GuiUpdater::deleteTransfers,
            [this](const std::list<unsigned int>& ids) { seen("delete " + std::to_string(ids.size())); });
        QObject::connect(updater.get(), &GuiUpdater::addTransfersInProgress,
                         [this](const std::list<transferinprogressaddedupdate>& added) {
                             seen("added " + std::to_string(added.size()));
                             for (const auto& a : added)
                                 added_paused.push_back(a.paused);
                         });
        QObject::connect(updater.get(), &GuiUpdater::addTransfersInStandby,
                         [this](const std::list<transferinstandbyaddedupdate>& standby) {
                             seen("standby " + std::to_string(standby.size()));
                         });
        QObject::connect(updater.get(), &GuiUpdater::updateTransfersInProgress,
                         [this](const std::list<transferinprogressmodifiedupdate>& modified) {
                             seen("modified " + std::to_string(modified.size()));
                         });
        // One line for each path, so a test can ask for a single file whatever else the list
        // holds.
        QObject::connect(updater.get(), &GuiUpdater::addRecentTransfers,
                         [this](const std::list<std::string>& paths) {
                             for (const std::string& path : paths)
                                 seen("recent " + path);
                         });
    }
    // The updater goes first, because its slots write to members declared after it, which would
    // otherwise be destroyed before it. The transfer table is one object shared by the whole
    // process, so transfers a test leaves there are removed for the next one.
    ~UpdaterTest() override
    {
        updater.reset();
        ConnectionSpeedManager::get_instance()->delete_transfers(ids_left);
    }

    void seen(const std::string& what) { signals_seen.push_back(what); }
    // Clears the list first, so the result and later saw() calls cover this refresh alone. A
    // direct guiRefresh() adds to the list instead.
    std::vector<std::string> refresh()
    {
        signals_seen.clear();
        updater->guiRefresh();
        return signals_seen;
    }
    // Compares whole lines: "transfers 3" does not match "transfers 30".
    bool saw(const std::string& what) const
    {
        return std::find(signals_seen.begin(), signals_seen.end(), what) != signals_seen.end();
    }
    // The table groups its transfers by path, so all groups are searched. The result is 0 once the
    // transfer has gone.
    unsigned int in_table(unsigned int id)
    {
        unsigned int found = 0;
        for (const auto& path : ConnectionSpeedManager::get_instance()->get_tranfers())
            for (const TransferInfo& t : path.second)
                found += t.id == id ? 1 : 0;
        return found;
    }

    unsigned int events = 0;
    unsigned int state = brinx::connectionstate::connected;
    userconfig settings;
    std::unique_ptr<GuiUpdater> updater;
    std::vector<std::string> signals_seen;
    std::vector<bool> added_paused;
    std::string tray_text;
    // Ids of transfers still in the table when a test ends.
    std::list<unsigned int> ids_left;
};

// Compares the full list, so an extra signal fails as well as a missing one, and the order counts.
// Connected with 0 events gives the connected tray, with 3 events the synchronising one.
TEST_F(UpdaterTest, AnEmptyRefreshEmitsTheStateOneTraySignalAndTheTrayText)
{
    EXPECT_EQ(refresh(), (std::vector<std::string>{"state", "connected", "tray text"}));
    EXPECT_FALSE(tray_text.empty());
    state = brinx::connectionstate::never_connected;
    EXPECT_EQ(refresh(), (std::vector<std::string>{"state", "tray text"})) << "no tray signal in state 2";
    state = brinx::connectionstate::connected;
    events = 3;
    EXPECT_EQ(refresh(), (std::vector<std::string>{"state", "synchronising", "tray text"}));
}

TEST_F(UpdaterTest, TransferNoticesWaitForAQuietRefreshAndAreAnnouncedTogether)
{
    events = 2;
    updater->guiRefresh(); // the counter leaves its first value
    for (const char* path : {"/a", "/b", "/c"})
        post_group(keys::GUI_MSGS, gui_line(guilogging::TRANSFER, path));
    // The notices are taken from the bus here, but while events remain they are merely counted:
    // three are pending.
    refresh();
    EXPECT_EQ(updater->pending_notices(), 3u);
    events = 0;
    refresh();
    refresh();
    EXPECT_FALSE(saw("transfers 3")) << "not before the fourth refresh";
    // This is the third refresh since the counter fell to 0, and it announces the three notices as
    // one signal with their number.
    refresh();
    EXPECT_TRUE(saw("transfers 3"));
    EXPECT_EQ(updater->pending_notices(), 0u);
    EXPECT_EQ(alive.load(), 0) << "the announced notices are freed";

    // A notice that is alone is announced with its path, not as a count of one.
    post_group(keys::GUI_MSGS, gui_line(guilogging::TRANSFER, "/single"));
    // Stops at the refresh that announces, because the next one would clear the list and lose the
    // line. The limit of four ends the loop if the line does not come.
    for (int i = 0; i < 4 && !saw("transfer /single"); ++i)
        refresh();
    EXPECT_TRUE(saw("transfer /single"));
}

// Twenty rounds of fifty notices arrive while events stays at 5. The pending number grows to 20 x
// 50 = 1000, yet no record may survive the refresh that took it, so memory does not grow with the
// length of a synchronisation.
TEST_F(UpdaterTest, NoticesOfALongSynchronisationKeepNoRecordUntilAnnounced)
{
    events = 5; // the synchronisation never goes quiet while they arrive
    updater->guiRefresh();
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 50; ++i)
            post_group(keys::GUI_MSGS, gui_line(guilogging::TRANSFER,
                                                "/f" + std::to_string(round) + "_" + std::to_string(i)));
        refresh();
        // Checked in each round, so a record kept until the announcement fails in round 0 already.
        ASSERT_EQ(alive.load(), 0) << "round " << round << ": every notice is freed when taken";
    }
    EXPECT_EQ(updater->pending_notices(), 1000u);
    EXPECT_FALSE(saw("transfers 1000"));
    events = 0;
    for (int i = 0; i < 4 && !saw("transfers 1000"); ++i)
        refresh();
    EXPECT_TRUE(saw("transfers 1000")) << "the count survives without the records";
    EXPECT_EQ(updater->pending_notices(), 0u);

    // The announcement set the count back to 0, so these two give "transfers 2" and not 1002. They
    // are posted while events is 5 again, to be held back together.
    events = 5;
    post_group(keys::GUI_MSGS, gui_line(guilogging::TRANSFER, "/first"));
    post_group(keys::GUI_MSGS, gui_line(guilogging::TRANSFER, "/second"));
    refresh();
    events = 0;
    for (int i = 0; i < 4 && !saw("transfers 2"); ++i)
        refresh();
    EXPECT_TRUE(saw("transfers 2"));
}

// The message carries the time at which the mute ends. What arrives before then is taken from the
// bus and freed but not counted, so it is not announced later either.
TEST_F(UpdaterTest, MutedNoticesAreDroppedUntilTheMuteEnds)
{
    msgdispatch::get_instance()->add(loose(keys::MSG_DIS_NOTIFS, QDateTime::currentDateTime().addSecs(3600)));
    refresh();
    post_group(keys::GUI_MSGS, gui_line(guilogging::TRANSFER, "/muted"));
    refresh();
    EXPECT_EQ(updater->pending_notices(), 0u);
    EXPECT_EQ(alive.load(), 0);
    // An end one second in the past lifts the mute.
    msgdispatch::get_instance()->add(loose(keys::MSG_DIS_NOTIFS, QDateTime::currentDateTime().addSecs(-1)));
    refresh();
    post_group(keys::GUI_MSGS, gui_line(guilogging::TRANSFER, "/heard"));
    refresh();
    // An invalid time means that no mute is set. The single pending notice is /heard; /muted was
    // dropped for good.
    EXPECT_FALSE(updater->muted_until().isValid());
    EXPECT_EQ(updater->pending_notices(), 1u);
}

TEST_F(UpdaterTest, StatusAndErrorTextsAlwaysPassLockNoticesFollowTheirSetting)
{
    // The settings are read through the source, so the change to true further down works on the
    // same updater without building a new one.
    settings.locksNotifications = false;
    post_group(keys::GUI_MSGS, gui_line(guilogging::STATUS, "busy"));
    post_group(keys::GUI_MSGS, gui_line(guilogging::ERROR, "broken"));
    post_group(keys::GUI_MSGS, gui_line(guilogging::LOCK, "locked"));
    refresh();
    EXPECT_TRUE(saw("status busy"));
    EXPECT_TRUE(saw("error broken"));
    EXPECT_FALSE(saw("lock locked"));
    settings.locksNotifications = true;
    // Posted anew, because the first lock notice was consumed and not kept for the time when the
    // setting is on.
    post_group(keys::GUI_MSGS, gui_line(guilogging::LOCK, "locked"));
    refresh();
    EXPECT_TRUE(saw("lock locked"));
    EXPECT_EQ(alive.load(), 0);
}

TEST_F(UpdaterTest, FinishedAndFailedTransfersLeaveTheTable)
{
    ConnectionSpeedManager* table = ConnectionSpeedManager::get_instance();
    const unsigned int download =
        table->create_transfer_in_progress(1, "/dl", 10, TransferDirection::DOWNLOAD);
    const unsigned int upload = table->create_transfer_in_progress(1, "/ul", 10, TransferDirection::UPLOAD);
    const unsigned int failed = table->create_transfer_in_progress(1, "/ko", 10, TransferDirection::DOWNLOAD);
    // Makes the three transfers known to the updater before they end, so the next refresh reports
    // their removal.
    refresh();
    EXPECT_TRUE(saw("added 3"));
    table->mark_transfer_as_done(download);
    table->mark_transfer_as_done(upload);
    table->mark_transfer_as_failed(failed);
    refresh();
    EXPECT_TRUE(saw("delete 3"));
    // Of the three, just the finished download becomes a recent transfer; the upload and the
    // failed download leave without an entry.
    EXPECT_TRUE(saw("recent /dl"));
    EXPECT_FALSE(saw("recent /ul"));
    EXPECT_FALSE(saw("recent /ko"));
    // The updater removes ended transfers from the shared table itself, which is why this test
    // puts nothing into ids_left.
    for (const unsigned int id : {download, upload, failed})
        EXPECT_EQ(in_table(id), 0u);
}

TEST_F(UpdaterTest, APendingTransferThatStartsIsReplacedByARunningOne)
{
    ConnectionSpeedManager* table = ConnectionSpeedManager::get_instance();
    const unsigned int id = table->create_pending_transfer(1, "/later", TransferDirection::DOWNLOAD);
    // The transfer is still in the table when the test ends, so the fixture has to remove it.
    ids_left.push_back(id);
    refresh();
    EXPECT_TRUE(saw("standby 1"));
    // The pending entry goes on in progress under its id.
    const unsigned int running =
        table->create_transfer_in_progress(1, "/later", 100, TransferDirection::DOWNLOAD);
    // The table finds the pending entry for the same path and reuses its id.
    EXPECT_EQ(running, id);
    refresh();
    // The change from standby to running is told as a removal and an addition within one refresh,
    // even though the id stays the same. A later progress report is then a modification.
    EXPECT_TRUE(saw("delete 1"));
    EXPECT_TRUE(saw("added 1"));
    table->update_transfer_in_progress(running, 10, false);
    refresh();
    EXPECT_TRUE(saw("modified 1"));
}

// Messages with the same key collapse into one signal per refresh. Two requests to close give one
// quit, and of the two pause messages the first one wins, so "sync paused yes" appears and "no"
// does not. All five are freed, including those that gave no signal.
TEST_F(UpdaterTest, LooseMessagesGiveOneSignalEachAndLeaveTheBus)
{
    msgdispatch* bus = msgdispatch::get_instance();
    bus->add(loose(keys::MSG_CLOSE_APP, 1));
    bus->add(loose(keys::MSG_CLOSE_APP, 1));
    bus->add(loose(keys::MSG_SYNC_PAUSED, true));
    bus->add(loose(keys::MSG_SYNC_PAUSED, false));
    bus->add(loose(keys::MSG_BRING_FRONT, 1));
    refresh();
    EXPECT_EQ(std::count(signals_seen.begin(), signals_seen.end(), "quit"), 1);
    EXPECT_EQ(std::count(signals_seen.begin(), signals_seen.end(), "sync paused yes"), 1);
    EXPECT_FALSE(saw("sync paused no"));
    EXPECT_TRUE(saw("front"));
    EXPECT_EQ(alive.load(), 0);
    for (const std::string& key : {keys::MSG_CLOSE_APP, keys::MSG_SYNC_PAUSED, keys::MSG_BRING_FRONT})
        EXPECT_TRUE(bus->get(key, false).empty()) << key;
}

// Password requests do not collapse like the other loose messages: the ids of both are gathered,
// in the order they were added, into one signal. The first key marks the message as a request, and
// the id travels under a key of its own.
TEST_F(UpdaterTest, EveryPasswordRequestOfARefreshKeepsItsId)
{
    msgdispatch* bus = msgdispatch::get_instance();
    for (const unsigned long long id : {7ull, 8ull}) {
        message* request = loose(keys::MSG_RESET_PASSWD, 1);
        request->set(std::string(businessmethods::reset_request_id_key), id);
        bus->add(request);
    }
    refresh();
    EXPECT_TRUE(saw("password 7 8"));
    EXPECT_EQ(alive.load(), 0);
}

TEST_F(UpdaterTest, EveryGroupIsDrainedAndFreed)
{
    message* error = counted();
    // False marks the removal of an error, for which the id is enough. In the task record below,
    // false likewise means stopped.
    error->set(keys::ERROR_NOTIF_ADDED, false);
    error->set(keys::ERROR_NOTIF_ID, 4u);
    post_group(keys::ERROR_NOTIF_GROUP, error);
    message* task = counted();
    task->set(keys::TASK_OP_ADDED, false);
    task->set(keys::TASK_OP_TASKID, 2);
    task->set(keys::TASK_OP_PERSIST, true);
    post_group(keys::TASK_OP_GROUP, task);
    message* link = counted();
    link->set(keys::DLINK_PATHS, std::list<std::string>{"/x"});
    link->set(keys::DLINK_TASKID, 1);
    post_group(keys::DLINK_GROUP, link);
    // These records hold nothing but the lifetime marker, so the updater finds none of the keys it
    // looks for and still has to free them.
    for (const std::string& group :
         {keys::OMOVE_GROUP, keys::IMOVE_GROUP, keys::RMOVE_GROUP, keys::ULINK_GROUP})
        post_group(group, counted());
    msgdispatch::get_instance()->add(loose(keys::UPDATE_NOTIFICATION, 1));
    refresh();
    EXPECT_TRUE(saw("error deleted 4"));
    EXPECT_TRUE(saw("task stopped 2 persist"));
    EXPECT_EQ(alive.load(), 0) << "records without their keys are freed too";
    // Freed records alone would not show that the bus forgot them, so the groups are checked to be
    // empty as well.
    for (const std::string& group :
         {keys::ERROR_NOTIF_GROUP, keys::TASK_OP_GROUP, keys::DLINK_GROUP, keys::ULINK_GROUP,
          keys::OMOVE_GROUP, keys::IMOVE_GROUP, keys::RMOVE_GROUP})
        EXPECT_TRUE(msgdispatch::get_instance()->get_group(group, false).empty()) << group;
}

// Puts two records that cannot be handled before a good one in the same group. The signal for id 6
// shows that the loop goes on after them, and the counter at 0 that the skipped ones were freed
// too.
TEST_F(UpdaterTest, ARecordMissingAKeyIsSkippedAndTheNextOneHandled)
{
    message* broken = counted();
    broken->set(keys::ERROR_NOTIF_ADDED, true); // no type, no id
    post_group(keys::ERROR_NOTIF_GROUP, broken);
    message* unknown_kind = counted();
    unknown_kind->set(keys::ERROR_NOTIF_ADDED, true);
    // The cast makes a type for which the updater has no signal, although the record's other keys
    // are present.
    unknown_kind->set(keys::ERROR_NOTIF_TYPE, static_cast<error_type::error_type>(7));
    unknown_kind->set(keys::ERROR_NOTIF_ID, 5u);
    post_group(keys::ERROR_NOTIF_GROUP, unknown_kind);
    message* storage = counted();
    storage->set(keys::ERROR_NOTIF_ADDED, true);
    storage->set(keys::ERROR_NOTIF_TYPE, error_type::insufficient_local_storage);
    storage->set(keys::ERROR_NOTIF_ID, 6u);
    error_callback actions;
    // Any function will do: the slot tests whether a retry is set and does not run it.
    actions.retry = std::make_shared<const std::function<void()>>([] {});
    storage->set(keys::ERROR_NOTIF_CALLBCKS, actions);
    post_group(keys::ERROR_NOTIF_GROUP, storage);
    post_group(keys::GUI_MSGS, counted()); // no type
    refresh();
    EXPECT_TRUE(saw("local storage 6 retry"));
    EXPECT_EQ(alive.load(), 0);
}

// Connected, nothing pending.
guiupdater_sources connected_sources()
{
    guiupdater_sources sources;
    sources.events_count = [] { return 0u; };
    sources.connection_state = [] { return 1u; };
    sources.settings = [] { return userconfig(); };
    return sources;
}

// Sleeps without handling events, so a slot queued to the waiting thread would not run meanwhile;
// the callers count from the updater's thread instead. It gives up after ten seconds, so they
// still have to check the count.
void wait_for_two(const std::atomic<int>& count)
{
    QElapsedTimer waited;
    waited.start();
    while (count < 2 && waited.elapsed() < 10000)
        QThread::msleep(20);
}

TEST(UpdaterThread, RefreshesOnItsOwnThreadAndIsJoinedByStop)
{
    std::atomic<int> refreshes{0};
    std::atomic<bool> own_thread{true};
    GuiUpdater updater(connected_sources());
    QThread* const main = QThread::currentThread();
    // The updater object belongs to the test's thread although it emits from its own. An automatic
    // connection would queue the call to the test's thread, so Qt::DirectConnection is needed to
    // run it where the signal is emitted.
    QObject::connect(
        &updater, &GuiUpdater::sendConnexionState, &updater,
        [&](unsigned int) {
            ++refreshes;
            // Once false it stays false, so a single call on the wrong thread is enough to fail.
            own_thread = own_thread && QThread::currentThread() != main;
        },
        Qt::DirectConnection);
    updater.start();
    wait_for_two(refreshes);
    EXPECT_GE(refreshes.load(), 2);
    EXPECT_TRUE(own_thread.load());
    // Waits for the thread to end, so isFinished() is true right after it.
    updater.stop();
    EXPECT_TRUE(updater.isFinished());
}

TEST(UpdaterThread, TheFollowerRunsOnceAfterEveryRefreshOnTheUpdatersThread)
{
    std::atomic<int> refreshes{0};
    std::atomic<int> follows{0};
    std::atomic<bool> after_refresh{true};
    std::atomic<bool> own_thread{true};
    GuiUpdater updater(connected_sources());
    QThread* const main = QThread::currentThread();
    QObject::connect(
        &updater, &GuiUpdater::sendConnexionState, &updater, [&](unsigned int) { ++refreshes; },
        Qt::DirectConnection);
    // The slot is shared by the whole process and the follower holds this test's variables by
    // reference. It therefore has to be removed before the test ends.
    guiupdater_follower_slot().install(std::make_shared<guiupdater_follower>([&] {
        ++follows;
        // Both counters rise by one per refresh, the refresh's first. At the n-th call both must
        // read n; a follower that ran early, twice or not at all would break the equality.
        after_refresh = after_refresh && follows.load() == refreshes.load();
        own_thread = own_thread && QThread::currentThread() != main;
    }));
    updater.start();
    wait_for_two(follows);
    // Stopped before the follower is removed, so no refresh runs between the two and the totals
    // can be compared exactly.
    updater.stop();
    guiupdater_follower_slot().install(nullptr);
    EXPECT_GE(follows.load(), 2);
    EXPECT_EQ(follows.load(), refreshes.load());
    EXPECT_TRUE(after_refresh.load());
    EXPECT_TRUE(own_thread.load());

    // Once removed, a refresh calls nothing.
    const int before = follows.load();
    // The thread has ended, so this refresh runs on the test's thread. It still emits its signals,
    // but the follower's count must not move.
    updater.guiRefresh();
    EXPECT_EQ(follows.load(), before);
}

// The thread has to refresh at once and sleep afterwards. If it slept first, the first connection
// state would come no earlier than REFRESH_MS.
TEST(UpdaterThread, TheFirstRefreshComesBeforeOneInterval)
{
    std::atomic<bool> refreshed{false};
    GuiUpdater updater(connected_sources());
    QObject::connect(
        &updater, &GuiUpdater::sendConnexionState, &updater, [&](unsigned int) { refreshed = true; },
        Qt::DirectConnection);
    QElapsedTimer waited;
    waited.start();
    updater.start();
    while (!refreshed && waited.elapsed() < 10000)
        QThread::msleep(5);
    // Read before stop(), so the time taken to join the thread is not counted.
    const qint64 first = waited.elapsed();
    updater.stop();
    EXPECT_TRUE(refreshed.load());
    EXPECT_LT(first, GuiUpdater::REFRESH_MS) << "the start-up waits for this first connection state";
}

} // namespace

} // namespace RUVED_UNITY_ID
