/*
 * Runs the automatic reports of TolvaneSupport against an injected clock, and checks how many are
 * queued in the events manager and whether one is still under way. Each table row is a list of
 * steps played in order: asking for a report, or announcing the outcome of the current one. The
 * progress flag, the time of the last report and the clock are static, so they are reset around
 * each row. A separate test takes a queued event out and checks its contents.
 */
#include "app/support/tolvanesupport.h"
#include "presync/eventsmanager.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_env.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

// One step of a case: an automatic report asked for, or the outcome of the
// one under way, at a minute of the injected clock.
struct Step
{
    enum Kind
    {
        Ask,
        Sent,
        NotSent
    } kind;
    // Counted from the fixture's start time, not from the previous step.
    long minute;
};

// A configuration is read only with a task.
void add_task(const ruvedtest::FakeHome& home)
{
    syncjob task;
    task.local_folder = home.root() + "/Sync";
    task.remote_folder_id = 1;
    EXPECT_GT(databasesynchronisation::get_instance()->addTask(task), 0);
}

struct AutomaticCase
{
    std::string name;
    std::string platform; // the configured platform address
    bool accept_reports;
    std::vector<Step> steps;
    std::uint64_t queued; // automatic reports queued in the end
    bool in_progress;     // one still under way
};

// The home member is built before the constructor's body and destroyed after the destructor's, so
// the singletons are disposed of while the fake home exists.
class AutomaticReportTest : public ::testing::TestWithParam<AutomaticCase>
{
protected:
    AutomaticReportTest()
    {
        configurationmanager::dispose();
        eventsmanager::dispose();
        // A default ptime is not a date, which stands for no report sent so far.
        TolvaneSupport::lastautomaticreport = boost::posix_time::ptime();
        TolvaneSupport::automaticreportinprogress = false;
        // The clock holds this object and reads minute at each call, so a step moves time just by
        // assigning minute.
        TolvaneSupport::set_clock([this] { return start + boost::posix_time::minutes(minute); });
    }
    ~AutomaticReportTest() override
    {
        // The clock must be taken back here, as it would otherwise point to a destroyed fixture.
        TolvaneSupport::set_clock({});
        TolvaneSupport::lastautomaticreport = boost::posix_time::ptime();
        TolvaneSupport::automaticreportinprogress = false;
        eventsmanager::dispose();
        configurationmanager::dispose();
    }

    ruvedtest::FakeHome home;
    const boost::posix_time::ptime start{boost::gregorian::date(2024, 3, 5), boost::posix_time::hours(9)};
    long minute = 0;
};

TEST_P(AutomaticReportTest, OneAtATimeAtMostOnceADay)
{
    const AutomaticCase& c = GetParam();
    userconfig stored;
    stored.apiHost = c.platform;
    stored.port = 443;
    stored.acceptReports = c.accept_reports;
    stored.helper = false;
    ASSERT_TRUE(databasesynchronisation::get_instance()->set_config(&stored));
    add_task(home);
    // Drops the configuration manager so that the steps work from the settings and task just
    // stored.
    configurationmanager::dispose();
    for (const Step& step : c.steps) {
        // Set before the call, because the code under test may read the clock during it.
        minute = step.minute;
        if (step.kind == Step::Ask)
            TolvaneSupport::automatic_report("local_cache_corrupted1", "details");
        else
            TolvaneSupport::notify_automatic_report_sent(step.kind == Step::Sent);
    }
    EXPECT_EQ(eventsmanager::get_instance()->get_events_number(true, false), c.queued);
    EXPECT_EQ(TolvaneSupport::automaticreportinprogress, c.in_progress);
}

const std::string host = "platform.example.invalid";

// The day runs from the sending, not from the asking. With a report sent at minute 10, an ask at
// 1449 is 1439 minutes later and is dropped, though 1449 minutes have passed since the first ask;
// at 1450 the full 1440 have passed and it is queued. A failed sending starts no such wait, so an
// ask one minute later is queued. A report under way has no expiry: the ask at minute 5000, over
// three days on, still adds nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, AutomaticReportTest,
    ::testing::Values(
        AutomaticCase{"OneAsk", host, true, {{Step::Ask, 0}}, 1, true},
        AutomaticCase{
            "SecondAskWhileOneIsUnderWay", host, true, {{Step::Ask, 0}, {Step::Ask, 5000}}, 1, true},
        AutomaticCase{"SentThenAskedWithinADay",
                      host,
                      true,
                      {{Step::Ask, 0}, {Step::Sent, 10}, {Step::Ask, 10 + 1439}},
                      1,
                      false},
        AutomaticCase{"SentThenAskedADayLater",
                      host,
                      true,
                      {{Step::Ask, 0}, {Step::Sent, 10}, {Step::Ask, 10 + 1440}},
                      2,
                      true},
        AutomaticCase{"NotSentThenAskedAtOnce",
                      host,
                      true,
                      {{Step::Ask, 0}, {Step::NotSent, 1}, {Step::Ask, 2}},
                      2,
                      true},
        AutomaticCase{"ReportsRefusedByTheUser", host, false, {{Step::Ask, 0}}, 0, false},
        AutomaticCase{"NoPlatformConfigured", "", true, {{Step::Ask, 0}}, 0, false}),
    ruvedtest::CaseName());

// Works without the fixture, so it does its own resets before and after.
TEST(AutomaticReportEvent, QueuedAsAnAutomaticReportWithItsTexts)
{
    ruvedtest::FakeHome home;
    configurationmanager::dispose();
    eventsmanager::dispose();
    TolvaneSupport::automaticreportinprogress = false;
    userconfig stored;
    stored.apiHost = "platform.example.invalid";
    stored.port = 443;
    stored.acceptReports = true;
    stored.helper = false;
    ASSERT_TRUE(databasesynchronisation::get_instance()->set_config(&stored));
    add_task(home);
    configurationmanager::dispose();
    TolvaneSupport::automatic_report("startup_corrupted_cache", "cache text");
    // The event is taken in the name of the calling thread and is marked as done further down,
    // before the manager is disposed of.
    eventbase* event = eventsmanager::get_instance()->get_event(boost::this_thread::get_id());
    ASSERT_NE(event, nullptr);
    // The queue hands out the base type; the cast proves the event's real class before its own
    // fields are read.
    auto* report = dynamic_cast<evuploadbugreport*>(event);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->kind, 1);
    EXPECT_EQ(report->reason, "startup_corrupted_cache");
    EXPECT_EQ(report->report_text, "cache text");
    EXPECT_EQ(report->get_task_id(), 0);
    eventsmanager::get_instance()->mark_as_done(event, false);
    TolvaneSupport::automaticreportinprogress = false;
    eventsmanager::dispose();
    configurationmanager::dispose();
}

} // namespace

} // namespace RUVED_UNITY_ID
