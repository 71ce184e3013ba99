// The whole first-generation pipeline started directly on a real task
// folder against the fake platform: the poller, the sorter and the handler
// threads carry events from the platform and the disk through both queues,
// and a stop request ends every thread within a bound.

#include "api/blockdownloadengine.h"
#include "engine/command_seams.h"
#include "tests/presync/pipeline_fixture.h"
#include "tests/presync/transfer_seams.h"

#include <filesystem>

namespace RUVED_UNITY_ID {

using namespace pipelinetest;

class SentReports : public command_seams::support_report
{
public:
    bool send_bug_report(bool, const std::string& kind, const std::string&) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        kinds.push_back(kind);
        return true;
    }
    void notify_automatic_report_sent(bool) override {}
    void automatic_report(const std::string&, const std::string&) override {}
    std::vector<std::string> sent()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return kinds;
    }

private:
    std::mutex mutex;
    std::vector<std::string> kinds;
};

class PresyncPipeline : public PipelineScenario
{
protected:
    // Downloads the handler threads start go through the transfer layer as
    // the start-up installs it.
    void SetUp() override
    {
        PipelineScenario::SetUp();
        install_transfer_seams();
    }
    void TearDown() override
    {
        threadmanagement::dispose();
        pollermanager::dispose();
        block_download_engine_slot().install(nullptr);
        command_seams::support_report_slot().install(nullptr);
        PipelineScenario::TearDown();
    }

    static threadmanagement* threads() { return threadmanagement::get_instance(); }

    void start_everything()
    {
        std::uint64_t last = fake.events().latest();
        std::vector<syncjob> tasks{job_of(task, base_, syncmode::TwoWays)};
        ASSERT_TRUE(
            pollermanager::get_instance()->start_poller(apimanager::get_instance()->get_api(), last, tasks));
        threads()->start_events_sorter();
        threads()->start_events_handlers();
    }

    // The whole file is in place with the platform's content.
    bool arrived(const std::string& relative, const std::string& content) const
    {
        return on_disk(relative) && ruvedtest::read_file(at(relative)) == content;
    }

    // Every thread stopped and joined; how long it took.
    static std::chrono::steady_clock::duration stop_everything()
    {
        const auto asked = std::chrono::steady_clock::now();
        threadmanagement::dispose();
        pollermanager::dispose();
        return std::chrono::steady_clock::now() - asked;
    }
};

TEST_F(PresyncPipeline, TheThreadManagerStartsAsManyHandlersAsAskedAndStopsThem)
{
    EXPECT_FALSE(threads()->events_handlers_started());
    EXPECT_FALSE(threads()->events_sorter_started());
    threads()->start_events_handlers();
    EXPECT_TRUE(threads()->events_handlers_started());
    EXPECT_EQ(2u, threads()->handler_thread_ids().size());
    threads()->set_threads_number(5);
    threads()->start_events_handlers();
    EXPECT_EQ(5u, threads()->handler_thread_ids().size());
    threads()->set_threads_number(0);
    threads()->start_events_handlers();
    EXPECT_TRUE(threads()->handler_thread_ids().empty());
    EXPECT_FALSE(threads()->events_handlers_started());
    threads()->stop_events_sorter();
    EXPECT_FALSE(threads()->events_sorter_started());
    threads()->start_events_sorter();
    EXPECT_TRUE(threads()->events_sorter_started());
    threads()->start_events_sorter();
    EXPECT_TRUE(threads()->events_sorter_started());
}

TEST_F(PresyncPipeline, EventsFromThePlatformAndTheDiskGoThroughBothQueuesToTheThreads)
{
    auto reports = std::make_shared<SentReports>();
    command_seams::support_report_slot().install(reports);
    const auto r = static_cast<std::uint64_t>(root);
    const std::uint64_t album = fake.tree().add_folder(r, "Album", account.id);
    fake.tree().add_file(album, "p.jpg", "jpeg", account.id);
    const auto doc = static_cast<long long>(fake.tree().add_file(r, "doc.txt", "text", account.id));
    cachetest::file(doc, "doc.txt", remote_.get());
    cachetest::file(doc, "doc.txt", local_.get());
    make_file("doc.txt", "text");
    make_dir("Shots");
    start_task();
    start_everything();

    // From the platform: polled, copied for the task, sorted and downloaded.
    fake.tree().add_file(r, "new.txt", "new", account.id);
    EXPECT_TRUE(eventually([this] { return arrived("new.txt", "new"); }));
    // From the disk: a new folder made on the platform, a lock request made a platform lock.
    raw()->add_event(new rawlocalevent(at("Shots"), raweventtype::created_local, task));
    raw()->add_event(new rawlocalevent(at("doc.txt"), raweventtype::locked_local_file, task));
    EXPECT_TRUE(eventually(
        [this] { return fake.tree().child_named(static_cast<std::uint64_t>(root), "Shots").has_value(); }));
    EXPECT_TRUE(eventually(
        [this, doc] { return fake.tree().node(static_cast<std::uint64_t>(doc))->lock.has_value(); }));
    // To the handler threads: a folder download comes back to the sorter as
    // raw events, a report asked for is sent.
    typed()->add_event(new evdownloadfolder(0, task, root, static_cast<long long>(album), true));
    typed()->add_event(new evuploadbugreport(2, "", "asked"));
    EXPECT_TRUE(eventually([this] { return arrived("Album/p.jpg", "jpeg"); }));
    EXPECT_TRUE(eventually([&reports] { return reports->sent() == std::vector<std::string>{"requested"}; }));
    EXPECT_NE(pollerstatus::stopped, pollermanager::get_instance()->get_poller_status());

    EXPECT_LT(stop_everything(), std::chrono::seconds(3));
    EXPECT_EQ(pollerstatus::stopped, pollermanager::get_instance()->get_poller_status());
}

TEST_F(PresyncPipeline, NothingIsSortedWhileTheConnectionIsNotUsable)
{
    make_dir("Later");
    start_task();
    apimanager::get_instance()->set_paused(true);
    threads()->start_events_sorter();
    raw()->add_event(new rawlocalevent(at("Later"), raweventtype::created_local, task));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(1u, raw()->get_events_number(true, false, false));
    apimanager::get_instance()->set_paused(false);
    EXPECT_TRUE(eventually(
        [this] { return fake.tree().child_named(static_cast<std::uint64_t>(root), "Later").has_value(); }));
}

TEST_F(PresyncPipeline, AStopRequestEndsEveryThreadWithinABound)
{
    start_task();
    start_everything();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_LT(stop_everything(), std::chrono::seconds(2));
    EXPECT_FALSE(threadmanagement::get_instance()->events_handlers_started());
    EXPECT_FALSE(threadmanagement::get_instance()->events_sorter_started());
    EXPECT_FALSE(pollermanager::get_instance()->poller_started());
}

} // namespace RUVED_UNITY_ID
