// The handler threads' work on typed events, one event at a time on the
// test's thread: folder downloads listed on the fake platform and turned
// into raw events, support reports, unknown types, and a handler that
// throws, whose event comes back instead of ending the process.

#include "engine/command_seams.h"
#include "presync/eventshandler.h"
#include "tests/presync/pipeline_fixture.h"

#include <stdexcept>

namespace RUVED_UNITY_ID {

using namespace pipelinetest;

// Runs one eventshandler against the real queues without starting its threads. run() puts an event
// through the typed queue and hands it to handle_event, while the folder download and partial sync
// tests pass an event from the stack straight to its handle method. Outcomes are read from the raw
// queue, from the typed queue's counts, from the log and from the calls RecordingReport keeps.
// That recorder sits in the shared support report slot from SetUp to TearDown.
class RecordingReport : public command_seams::support_report
{
public:
    bool send_bug_report(bool, const std::string& kind, const std::string& message) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Thrown before the push, so a broken upload leaves no entry in calls; the lock guard
        // still releases the mutex.
        if (throws)
            throw std::runtime_error("report upload broke");
        calls.push_back("send:" + kind + ":" + message);
        return true;
    }
    void notify_automatic_report_sent(bool sent) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(sent ? "sent" : "not sent");
    }
    void automatic_report(const std::string&, const std::string&) override {}
    std::vector<std::string> taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }

    bool throws = false;

private:
    std::mutex mutex;
    std::vector<std::string> calls;
};

// A typed event of a number no handler knows.
class strange_event : public eventbase
{
public:
    int get_task_id() override { return 0; }
    int get_type() override { return 42; }
};

class PresyncHandler : public PipelineScenario
{
protected:
    void SetUp() override
    {
        PipelineScenario::SetUp();
        command_seams::support_report_slot().install(report);
        // The handler is a fixture member, built before SetUp signs in, so this call has to follow
        // the base SetUp, which connects apimanager.
        handler.handle_api_update();
        start_task();
    }
    void TearDown() override
    {
        // The slot outlives the fixture, so it is emptied here; otherwise the next test would
        // start with this test's report still installed.
        command_seams::support_report_slot().install(nullptr);
        PipelineScenario::TearDown();
    }

    // Queued, taken as a handler thread would and carried out.
    void run(eventbase* event)
    {
        typed()->add_event(event);
        eventbase* taken = typed()->get_event(boost::this_thread::get_id());
        // Getting the same pointer back shows that nothing else was queued ahead. A failed ASSERT
        // leaves only run(), not the calling test. After handle_event the tests look at counts and
        // logs, not at the event.
        ASSERT_EQ(event, taken);
        handler.handle_event(taken);
    }

    std::uint64_t platform_folder(std::uint64_t parent, const std::string& name)
    {
        return fake.tree().add_folder(parent, name, account.id);
    }

    // "type:target:parent:number" of the raw events queued now, taken.
    static std::vector<std::string> raw_described()
    {
        // Taking the events also finishes them, so a second call in the same test would find the
        // queue empty.
        return take_raw([](raweventbase* e) {
            const auto* r = dynamic_cast<const rawremoteevent*>(e);
            return r ? std::to_string(r->type) + ":" + std::to_string(r->target_id) + ":" +
                           std::to_string(r->parent_id) + ":" + std::to_string(r->event_id)
                     : std::string("local");
        });
    }

    std::shared_ptr<RecordingReport> report = std::make_shared<RecordingReport>();
    eventshandler handler;
};

TEST_F(PresyncHandler, AFolderDownloadQueuesTheFolderItsFilesAndItsSubfolders)
{
    const auto r = static_cast<std::uint64_t>(root);
    const std::uint64_t album = platform_folder(r, "Album");
    const std::uint64_t p1 = fake.tree().add_file(album, "p1.jpg", "one", account.id);
    const std::uint64_t sub = platform_folder(album, "Sub");
    const std::uint64_t p2 = fake.tree().add_file(sub, "p2.jpg", "two", account.id);
    // Lives on the stack and skips the typed queue, so its event_number can still be read after
    // the handler returns.
    evdownloadfolder event(50, task, root, static_cast<long long>(album), true);

    EXPECT_EQ(action_status::done, handler.handle_download_folder_event(&event));

    const auto s = [](std::uint64_t v) { return std::to_string(v); };
    // A folder comes before its files, and those before its subfolders, so each parent is
    // announced before its children: Album under the root, p1.jpg, Sub under Album, then p2.jpg.
    // All four carry the download's number 50.
    EXPECT_EQ((std::vector<std::string>{
                  "4:" + s(album) + ":" + s(r) + ":50", "3:" + s(p1) + ":" + s(album) + ":50",
                  "4:" + s(sub) + ":" + s(album) + ":50", "3:" + s(p2) + ":" + s(sub) + ":50"}),
              raw_described());
    // The number now travels with the raw events.
    EXPECT_EQ(0u, event.event_number);
}

TEST_F(PresyncHandler, AnEmptyFolderStillYieldsItsOwnEvent)
{
    const std::uint64_t empty = platform_folder(static_cast<std::uint64_t>(root), "Empty");
    evdownloadfolder event(51, task, root, static_cast<long long>(empty), false);
    EXPECT_EQ(action_status::done, handler.handle_download_folder_event(&event));
    EXPECT_EQ(1u, raw_described().size());
}

TEST_F(PresyncHandler, AFolderGoneFromThePlatformIsFinishedWithoutEvents)
{
    evdownloadfolder event(52, task, root, 987654, true);
    EXPECT_EQ(action_status::done, handler.handle_download_folder_event(&event));
    EXPECT_TRUE(raw_described().empty());
    // No raw event was made to carry the number, so it stays 52 instead of dropping to 0 as in the
    // successful download.
    EXPECT_EQ(52u, event.event_number);
}

TEST_F(PresyncHandler, AnAutomaticReportIsSentAndItsOutcomeNotified)
{
    run(new evuploadbugreport(1, "", "details"));
    // The first argument 1 comes out as the kind "automatic", and the true returned by
    // send_bug_report reaches the notification as "sent".
    EXPECT_EQ((std::vector<std::string>{"send:automatic:details", "sent"}), report->taken());
    EXPECT_EQ(0u, typed()->get_events_number(true, true));
}

TEST_F(PresyncHandler, AnEventOfAnUnknownTypeIsFinished)
{
    run(new strange_event());
    EXPECT_EQ(0u, typed()->get_events_number(true, true));
    EXPECT_NE(std::string::npos, log_text().find("[Evt] Type d'event inconnu"));
}

TEST_F(PresyncHandler, AHandlerThatThrowsGivesItsEventBackAndTheThreadGoesOn)
{
    report->throws = true;
    run(new evuploadbugreport(2, "asked", "text"));
    // The event is counted again under the first flag alone and no longer under the second, so it
    // can be taken once more. The exception must be caught inside handle_event, or it would escape
    // run() and fail the test.
    EXPECT_EQ(1u, typed()->get_events_number(true, false));
    EXPECT_EQ(0u, typed()->get_events_number(false, true));
    EXPECT_NE(std::string::npos, log_text().find("report upload broke"));
}

TEST_F(PresyncHandler, APartialSyncNamesEachFolderOnceInOrder)
{
    evpartialsync event(task);
    // 5 is given twice and out of order; the log line shows 3,5, ascending and without the repeat.
    event.folder_ids = {5, 3, 5};
    handler.handle_partial_sync_event(&event);
    EXPECT_NE(std::string::npos,
              log_text().find("[Evt] foid=3,5 Synchronisation partielle des dossiers en cours..."));
}

} // namespace RUVED_UNITY_ID
