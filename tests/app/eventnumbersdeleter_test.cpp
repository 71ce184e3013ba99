// "resetevents": the task list, and the removal of stored event numbers from
// a real config.db, for one task or all; nothing is sent to the platform.
#include "MiscClasses/appfilesystem.h"
#include "tests/app/maintenance_fixture.h"
#include "tests/support/sqlite_helpers.h"

namespace RUVED_UNITY_ID {

namespace {

using namespace maintenancetest;

// Adds a second task beside the fixture's own and gives each three stored events, so a test can
// tell a reset of one task from a reset of all.
class ResetEventsTest : public MaintenanceTest
{
protected:
    ResetEventsTest()
    {
        other_folder = home.root() + "/Other";
        std::filesystem::create_directories(other_folder);
        syncjob other;
        other.local_folder = other_folder;
        other.remote_folder_id = root + 1;
        other_id = databasesynchronisation::get_instance()->addTask(other);
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_GT(other_id, 0);
        configurationmanager::dispose();
        for (const int task : {task_id, other_id})
            for (const long long event : {10, 11, 12}) {
                RemoteEventEntity e(RemoteEventEntity::Platform);
                // Keeps the ids of the tasks apart: task 1 would get 110 to 112 and task 2 would
                // get 210 to 212.
                e.setEventId(event + task * 100);
                e.setTaskId(task);
                EXPECT_TRUE(databasesynchronisation::get_instance()->addEvent(e, true));
            }
    }
    // Counts in the database itself, so the tests do not rely on what the routine logs about its
    // success.
    int stored(int task) { return databasesynchronisation::get_instance()->getEventsInTask(task).size(); }
    // Hides the inherited framed: the header of this routine takes no folder and no statistics
    // line follows.
    static std::vector<LogLine> framed(const std::vector<LogLine>& lines)
    {
        std::vector<LogLine> out = {at("INFO", "TV2_EVENT_NUMBERS_DELETER_HEADER")};
        out.insert(out.end(), lines.begin(), lines.end());
        out.push_back(at("INFO", "TV2_PROCEDURE_FOOTER"));
        return out;
    }
    // The result is a translated text passed as the second argument of the message. A failure uses
    // the same key with another text and the level ERROR.
    LogLine reset_ok(const std::string& folder) const
    {
        return at("INFO", "TV2_EVENT_NUMBERS_DELETER_FOUND", folder,
                  tr("TV2_EVENT_NUMBERS_DELETER_FOUND_OK"));
    }

    std::string other_folder;
    int other_id = 0;
};

// The outcome alone decides the expected log lines, the pause and which events remain, so a new
// value needs a branch in the switch and a look at the checks after it.
enum class Reset
{
    ListsTheTasks,
    TheFirstTask,
    EveryTask,
    NoTaskOfThatId,
    InvalidArguments,
    Silent
};

struct ResetCase
{
    const char* name;
    std::vector<std::string> args; // "{task}" stands for the first task's id
    Reset outcome;
};
API_CASE_PRINTER(ResetCase)

class ResetEventsGrammarTest : public ResetEventsTest, public ::testing::WithParamInterface<ResetCase>
{
};

// Each row runs against fresh tasks and events. The return value is false for the refused
// arguments too, so the log and the stored events are what separate the outcomes.
TEST_P(ResetEventsGrammarTest, DeletesWhatTheArgumentNames)
{
    std::vector<std::string> args = GetParam().args;
    for (std::string& arg : args) {
        // Task ids are known only at run time, so the marker is replaced here, on a copy of the
        // arguments. With task id 1, "000{task}" becomes "0001" and "{task}x" becomes "1x".
        // Arguments without the marker pass unchanged.
        const auto at_marker = arg.find("{task}");
        if (at_marker != std::string::npos)
            arg.replace(at_marker, 6, std::to_string(task_id));
    }

    EXPECT_FALSE(run(args));

    const Reset outcome = GetParam().outcome;
    std::vector<LogLine> expected;
    switch (outcome) {
    case Reset::ListsTheTasks:
        // The task lines are built as plain LogLine values because they are composed text, with no
        // message key to look up.
        expected = framed({at("DEBUG", "TV2_EVENT_NUMBERS_DELETER_HEADER2"),
                           LogLine{"DEBUG", std::to_string(task_id) + " : \"" + sync_folder + "\""},
                           LogLine{"DEBUG", std::to_string(other_id) + " : \"" + other_folder + "\""}});
        break;
    case Reset::TheFirstTask:
        expected = framed({reset_ok(sync_folder)});
        break;
    case Reset::EveryTask:
        expected = framed({reset_ok(sync_folder), reset_ok(other_folder)});
        break;
    case Reset::NoTaskOfThatId:
        // The message repeats the argument as it was typed.
        expected = framed({at("ERROR", "TV2_EVENT_NUMBERS_DELETER_NOT_FOUND", args.back())});
        break;
    case Reset::InvalidArguments:
        expected = framed({at("ERROR", "TV2_PROCEDURE_INVALID_ARGS")});
        break;
    // Nothing is expected, not even the header and footer that the refused arguments still get.
    case Reset::Silent:
        break;
    }
    EXPECT_EQ(routine_lines(), expected);
    // One pause of 2000 follows whenever something was logged, refusals included.
    EXPECT_EQ(pauses, outcome == Reset::Silent ? std::vector<int>{} : std::vector<int>{2000});
    const bool first_reset = outcome == Reset::TheFirstTask || outcome == Reset::EveryTask;
    // Three is what the constructor stored, so a refused or unknown id must leave both tasks at 3.
    EXPECT_EQ(stored(task_id), first_reset ? 0 : 3);
    EXPECT_EQ(stored(other_id), outcome == Reset::EveryTask ? 0 : 3);
    EXPECT_TRUE(platform.requests().empty()) << "nothing reaches the platform";
    EXPECT_EQ(local_snapshot(), local_at_start);
}

// The number rows sit on the edges of 32-bit integers: 2147483647 still parses and is merely
// unknown, while 2147483648 is refused. 4294967297 is 2^32 + 1 and would wrap to 1 if it were cut
// to 32 bits, so accepting it could reset a real task. "{task}x" catches a parser that stops at
// the first letter.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ResetEventsGrammarTest,
    ::testing::Values(
        ResetCase{"WordAloneListsTheTasks", {"resetevents"}, Reset::ListsTheTasks},
        ResetCase{"OneTask", {"resetevents", "{task}"}, Reset::TheFirstTask},
        ResetCase{"LeadingZerosNameTheSameTask", {"resetevents", "000{task}"}, Reset::TheFirstTask},
        ResetCase{"All", {"resetevents", "all"}, Reset::EveryTask},
        ResetCase{"AllInOtherLettersIsRefused", {"resetevents", "All"}, Reset::InvalidArguments},
        ResetCase{"LargestSignedIdIsNotFound", {"resetevents", "2147483647"}, Reset::NoTaskOfThatId},
        ResetCase{"IdBeyondSignedRangeIsRefused", {"resetevents", "2147483648"}, Reset::InvalidArguments},
        ResetCase{"IdBeyondUnsignedRangeIsRefused", {"resetevents", "4294967297"}, Reset::InvalidArguments},
        ResetCase{"MinusSignIsRefused", {"resetevents", "-1"}, Reset::InvalidArguments},
        ResetCase{"TrailingLettersAreRefused", {"resetevents", "{task}x"}, Reset::InvalidArguments},
        ResetCase{"EmptyIdIsRefused", {"resetevents", ""}, Reset::InvalidArguments},
        ResetCase{"ZeroIsNoTask", {"resetevents", "0"}, Reset::NoTaskOfThatId},
        ResetCase{"ThreeArgumentsLogNothing", {"resetevents", "all", "more"}, Reset::Silent}),
    API_CASE_NAMES);

// "all" would otherwise clear both tasks. The refusal comes before any deletion and is logged
// between the usual header and footer.
TEST_F(ResetEventsTest, ANeverConnectedAccountKeepsItsEventNumbers)
{
    apimanager::get_instance()->set_never_connected();
    EXPECT_FALSE(run({"resetevents", "all"}));
    EXPECT_EQ(routine_lines(), framed({at("ERROR", "TV2_PROCEDURE_INVALID_CFG")}));
    EXPECT_EQ(stored(task_id), 3);
    EXPECT_EQ(stored(other_id), 3);
}

// The inner block ends the test's own use of the database file before the routine opens it. Only
// the event table is dropped, so the tasks can still be read and named in the errors. The second
// error shows that the first failure does not end the loop.
TEST_F(ResetEventsTest, ADatabaseFailureIsReportedPerTaskAndAllGoesOn)
{
    {
        ruvedtest::SqliteFile db(filesystem::get_config_file_location());
        ASSERT_EQ(db.exec("DROP TABLE eventnumber"), SQLITE_OK);
    }
    EXPECT_FALSE(run({"resetevents", "all"}));
    const std::string error = tr("TV2_EVENT_NUMBERS_DELETER_FOUND_ERROR");
    EXPECT_EQ(routine_lines(), framed({at("ERROR", "TV2_EVENT_NUMBERS_DELETER_FOUND", sync_folder, error),
                                       at("ERROR", "TV2_EVENT_NUMBERS_DELETER_FOUND", other_folder, error)}));
}

} // namespace

} // namespace RUVED_UNITY_ID
