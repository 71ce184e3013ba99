/*
 * Drives what the event manager does with remote events that failed: a retry count per calendar
 * day, a delayed list and a proxy list, the timers that empty them, and the final drop. A typical
 * test takes an event in through the queue, fails it on the coordinator's thread, then reads the
 * lists, the event's counters and its stored rows. Dates come from a settable clock and timers are
 * fired by hand, so nothing waits for real minutes. The expected rows read task, event id, handled
 * status, retry count and date of the last count.
 */
#include "tests/engine/engine_fixture.h"
#include "tests/engine/worker_doubles.h"

#include <QMetaObject>

namespace RUVED_UNITY_ID {

using namespace enginetest;

namespace {

class Retry : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        add_local_folder(1, 500);
        engine_neighbours n;
        // The doubles must be in place before make_manager, which receives them through this
        // struct.
        n.remote_worker = remote;
        n.local_worker = local;
        make_manager(n);
        manager->setEventManagerStatus(EventManager::Sync);
    }

    // Takes in a platform event and takes it off the queue again, as the
    // process thread would before running it.
    remote_ptr taken_in(long long id, int type = E::AddFile)
    {
        // The target is the id plus one, so events taken in under different ids never share a
        // target.
        QList<RemoteEventEntity> batch{event(id, type, id + 1, 500)};
        manager->addRemoteEventList(batch, true);
        // Stays null when the event was not queued, which is why the first test asserts it. The
        // shared pointer keeps the event alive once the queue lets go of it.
        remote_ptr taken;
        manager->runOnCoordinator([&] {
            for (const remote_ptr& e : manager->remoteEvents())
                if (e->getEventId() == id)
                    taken = e;
        });
        // Clears the task's whole queue, not just this event, so take events in before queueing
        // others that must stay.
        manager->removeRemoteEventInTask(1);
        return taken;
    }
    void fail(const remote_ptr& e)
    {
        manager->runOnCoordinator([&] { manager->handleRemoteEventError(e); });
    }
    void on_day(int dayOffset, int hour = 10)
    {
        // Day 0 is 2 March 2026, so on_day(3) is 5 March, the date of the third count in the rows.
        clock->set(QDateTime(QDate(2026, 3, 2).addDays(dayOffset), QTime(hour, 0)));
    }
    QList<remote_ptr> delayed()
    {
        // Filled by reference from the coordinator, which relies on runOnCoordinator returning
        // only after the lambda has run.
        QList<remote_ptr> list;
        manager->runOnCoordinator([&] { list = manager->delayedRemoteEvents(); });
        return list;
    }
    QList<remote_ptr> proxied()
    {
        QList<remote_ptr> list;
        manager->runOnCoordinator([&] { list = manager->proxyDelayedRemoteEvents(); });
        return list;
    }
    // The timer's signal, sent on the coordinator's thread, where its slot
    // runs at once: done when this returns.
    void fire(QTimer* timer)
    {
        manager->runOnCoordinator(
            [timer] { QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection); });
        settle();
    }

    std::shared_ptr<HeldRemoteWorker> remote = std::make_shared<HeldRemoteWorker>();
    std::shared_ptr<HeldLocalWorker> local = std::make_shared<HeldLocalWorker>();
};

TEST_F(Retry, OneCountPerCalendarDayThenDroppedAfterThreeDays)
{
    // The intake day is stored as the last retry date, so failures later that day find the date
    // already used and add nothing.
    on_day(0, 9);
    const remote_ptr e = taken_in(1001);
    ASSERT_TRUE(e);
    // Three failures on the day of intake: set aside each time, never counted.
    for (int hour : {10, 14, 23}) {
        on_day(0, hour);
        fail(e);
        EXPECT_EQ(e->getRetryCounter(), 0);
    }
    // Three failures leave a single entry, so setting aside an event already listed does not list
    // it again.
    EXPECT_EQ(delayed().size(), 1);
    EXPECT_EQ(e->getMaxAttempt(), 1);
    EXPECT_EQ(rows("WHERE eventid='1001'"), std::vector<std::string>{"1|1001|false|0|02/03/2026"});

    const std::vector<std::string> expected{"1|1001|false|1|03/03/2026", "1|1001|false|2|04/03/2026",
                                            "1|1001|false|3|05/03/2026"};
    for (int day = 1; day <= 3; ++day) {
        // Day 1 at 8:00 is only nine hours after the failure at 23:00, yet it counts: the calendar
        // date matters, not the hours elapsed.
        on_day(day, 8);
        fail(e);
        // Day 3 gets no second failure: the count is then 3, and with that count the next failure
        // drops the event instead of setting it aside.
        if (day < 3)
            fail(e); // a second failure the same day adds nothing
        EXPECT_EQ(e->getRetryCounter(), day);
        EXPECT_EQ(rows("WHERE eventid='1001'"), std::vector<std::string>{expected[day - 1]});
        EXPECT_FALSE(e->getStatus());
    }
    // With three days counted this failure closes the event. The row turns to true but keeps count
    // 3 and 5 March, as the drop is not a fourth count.
    on_day(4, 8);
    fail(e);
    EXPECT_TRUE(e->getStatus());
    EXPECT_EQ(e->getNumberOfAttempt(), e->getMaxAttempt());
    EXPECT_EQ(rows("WHERE eventid='1001'"), std::vector<std::string>{"1|1001|true|3|05/03/2026"});
}

TEST_F(Retry, DatelessRecordCountsAtOnceAndGeneratedEventsAreLeftAlone)
{
    on_day(0);
    const remote_ptr e = taken_in(1002);
    // An invalid date equals no day, so even a failure on the intake day counts and writes today's
    // date.
    e->setLastRetryDate(QDateTime());
    fail(e);
    EXPECT_EQ(e->getRetryCounter(), 1);
    EXPECT_EQ(e->getLastRetryDateStr(), "02/03/2026");
    EXPECT_EQ(rows("WHERE eventid='1002'"), std::vector<std::string>{"1|1002|false|1|02/03/2026"});

    // A generated event with no related platform event is neither counted nor set aside: the one
    // entry in the delayed list is still 1002.
    remote_ptr generated(new RemoteEventEntity(E::Generated));
    generated->setEventType(E::AddFile);
    generated->setTaskId(1);
    fail(generated);
    EXPECT_EQ(generated->getRetryCounter(), 0);
    EXPECT_EQ(delayed().size(), 1);
}

TEST_F(Retry, ListsComeBackOnTheirTimers)
{
    // The timers are checked only after this call: two minutes for the delayed list, one minute
    // for the proxy list.
    manager->runOnCoordinator([&] { manager->processSyncThread(); });
    EXPECT_TRUE(manager->loadDelayedTimerObject()->isActive());
    EXPECT_EQ(manager->loadDelayedTimerObject()->interval(), 120000);
    EXPECT_TRUE(manager->loadProxyDelayedTimerObject()->isActive());
    EXPECT_EQ(manager->loadProxyDelayedTimerObject()->interval(), 60000);

    on_day(0);
    const remote_ptr slow = taken_in(2001);
    const remote_ptr proxy = taken_in(2002);
    // The error type picks the list: this one sends an event to the proxy list, while 2001 without
    // it goes to the delayed list.
    proxy->setErrorType(EventManager::PROXY_BUSY_ERROR);
    remote_ptr init = taken_in(2003);
    init->setErrorType(EventManager::PROXY_BUSY_ERROR);
    // Decides where the event returns: 2003 goes back to the first synchronisation's list, 2002 to
    // the ordinary queue.
    init->setIsInitEvent(true);
    fail(slow);
    fail(proxy);
    fail(init);
    EXPECT_EQ(delayed().size(), 1);
    EXPECT_EQ(proxied().size(), 2);
    EXPECT_TRUE(manager->remoteEvents().isEmpty());

    // Fired before the delayed timer, which is why 2002 stands ahead of 2001 in the queue below.
    fire(manager->loadProxyDelayedTimerObject());
    EXPECT_TRUE(proxied().isEmpty());
    EXPECT_EQ(queued_ids(), std::vector<long long>{2002});
    ASSERT_EQ(manager->newSyncRemoteEvents().size(), 1);
    EXPECT_EQ(manager->newSyncRemoteEvents().first()->getEventId(), 2003);

    fire(manager->loadDelayedTimerObject());
    EXPECT_TRUE(delayed().isEmpty());
    EXPECT_EQ(queued_ids(), (std::vector<long long>{2002, 2001}));
    // The return resets the attempts to 0 against a maximum of 1, so the event has a try left.
    EXPECT_EQ(slow->getNumberOfAttempt(), 0);
    EXPECT_EQ(slow->getMaxAttempt(), 1);
    EXPECT_FALSE(slow->isDelayedEvent());
}

TEST_F(Retry, TheDelayedListNeverQueuesAnEventTwice)
{
    on_day(0);
    const remote_ptr e = taken_in(3001);
    // Listed twice through the list form, and already waiting again.
    QList<remote_ptr> twice{e, e};
    // Adding does not look for duplicates, hence the size of 2; it is the reload that queues the
    // event once.
    manager->runOnCoordinator([&] { manager->addDelayedRemoteEventList(twice); });
    EXPECT_EQ(delayed().size(), 2);
    manager->addRemoteEvent(e);
    manager->runOnCoordinator([&] { manager->loadDelayedEventList(); });
    EXPECT_EQ(queued_ids(), std::vector<long long>{3001});
    EXPECT_TRUE(delayed().isEmpty());

    // Not waiting: the reload queues it once although it was listed twice.
    manager->removeRemoteEventInTask(1);
    manager->runOnCoordinator([&] { manager->addDelayedRemoteEventList(twice); });
    manager->runOnCoordinator([&] { manager->loadDelayedEventList(); });
    EXPECT_EQ(queued_ids(), std::vector<long long>{3001});

    // An empty reload writes and queues nothing.
    const auto before = rows();
    manager->runOnCoordinator([&] { manager->loadDelayedEventList(); });
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(queued_ids(), std::vector<long long>{3001});
}

// Events of selective-sync changes cancelled meanwhile leave every list
// where they wait for a later try; the others stay where they are.
TEST_F(Retry, EventsOfACancelledSyncChangeLeaveTheWaitingLists)
{
    on_day(0);
    // These events have no event id set, so the checks recognise them by target. The init flag
    // makes the proxy reload return them to the first synchronisation's list.
    const auto tied = [](long long target, unsigned long long change) {
        auto e = remote_ptr::create(E::SelectiveSync);
        e->setEventType(E::AddFile);
        e->setTaskId(1);
        e->setTargetId(target);
        e->setParentId(500);
        e->setRelatedSyncChange(change);
        e->setIsInitEvent(true);
        return e;
    };
    const remote_ptr parked = tied(71, 12);
    const remote_ptr kept = tied(72, 13);
    manager->runOnCoordinator([&] {
        manager->addProxyDelayedRemoteEventList(parked);
        manager->addProxyDelayedRemoteEventList(kept);
    });
    const remote_ptr slow = taken_in(5001);
    fail(slow);
    ASSERT_EQ(delayed().size(), 1);
    // A download of a first synchronisation that failed goes back there.
    manager->addNewSyncEvent(tied(73, 12));
    ASSERT_EQ(manager->newSyncRemoteEvents().size(), 1);

    // Change 12 owns targets 71 and 73, which leave the proxy list and the new-sync list; 72
    // belongs to change 13 and 5001 to none.
    manager->filterEvents({12});
    EXPECT_EQ(proxied().size(), 1);
    EXPECT_TRUE(proxied().contains(kept));
    EXPECT_TRUE(manager->newSyncRemoteEvents().isEmpty());
    EXPECT_EQ(delayed().size(), 1) << "a platform event of no change stays";

    // Firing both timers shows that the filtered events do not come back by a reload: only 72 and
    // 5001 return.
    fire(manager->loadProxyDelayedTimerObject());
    fire(manager->loadDelayedTimerObject());
    QList<long long> back;
    for (const remote_ptr& e : manager->newSyncRemoteEvents())
        back.append(e->getTargetId());
    EXPECT_EQ(back, QList<long long>{72});
    EXPECT_EQ(queued_ids(), std::vector<long long>{5001});
}

TEST_F(Retry, AnEventDroppedByTheListFormStaysDropped)
{
    on_day(0);
    const remote_ptr e = taken_in(4001);
    // Set by hand to the last allowed count, so the next failure drops the event even on its
    // intake day, without three days having to pass.
    e->setRetryCounter(3);
    QList<remote_ptr> list{e};
    manager->runOnCoordinator([&] { manager->addDelayedRemoteEventList(list); });
    EXPECT_TRUE(e->getStatus());
    EXPECT_TRUE(delayed().isEmpty());
    manager->runOnCoordinator([&] { manager->loadDelayedEventList(); });
    EXPECT_TRUE(manager->remoteEvents().isEmpty());
    EXPECT_EQ(rows("WHERE eventid='4001'"), std::vector<std::string>{"1|4001|true|3|02/03/2026"});
}

TEST_F(Retry, GeneratedStandInMarksItsPlatformEventHandled)
{
    exec("INSERT INTO eventnumber VALUES (1,'5001','false','0','')");
    remote_ptr standIn(new RemoteEventEntity(E::Generated));
    standIn->setEventType(E::AddFile);
    standIn->setTaskId(1);
    // Ties the generated event to platform event 5001, whose rows are then closed in its place.
    // Only task 1 had a row, so the one for task 2 is added.
    standIn->setRelatedEventId(5001);
    QList<remote_ptr> list{standIn};
    manager->runOnCoordinator([&] { manager->addDelayedRemoteEventList(list); });
    EXPECT_TRUE(delayed().isEmpty());
    EXPECT_EQ(rows("WHERE eventid='5001'"),
              (std::vector<std::string>{"1|5001|true|0|02/03/2026", "2|5001|true|0|02/03/2026"}));
}

} // namespace

} // namespace RUVED_UNITY_ID
