// The maintenance command line: which word runs what, how the remote
// routines read "[fix] [folder id]", what each failure logs, and that every
// routine ends the process normally.
#include "tests/app/maintenance_fixture.h"

#include <algorithm>

namespace RUVED_UNITY_ID {

namespace {

using namespace maintenancetest;

// What a command line should lead to. The expected log lines, pauses and requests are all derived
// from this value, so a table row needs no list of lines.
enum class Outcome
{
    ListsTheFirstRoot,
    ListsTheGivenFolder,
    InvalidArguments,
    Silent // wrong argument count: not a line, no pause
};

struct GrammarCase
{
    const char* name;
    std::vector<std::string> args; // "{sub}" stands for the id of a sub-folder
    Outcome outcome;
    // True when the copy should really be deleted, not just when the word "fix" appears: refused
    // lines that contain it have false here.
    bool fix;
};
API_CASE_PRINTER(GrammarCase)

class GrammarTest : public MaintenanceTest, public ::testing::WithParamInterface<GrammarCase>
{
};

// Builds the full expected log from the outcome and compares it line by line, then checks pauses,
// deletions and requests, so an extra line or request fails as much as an absent one.
TEST_P(GrammarTest, LogsTheExpectedLinesAndEndsTheProcess)
{
    const GrammarCase& c = GetParam();
    const std::uint64_t sub = platform.tree().add_folder(account.roots.front(), "Docs", account.id);
    // The two files have the same content, and the second bears the name of a conflict copy of the
    // first. This gives the routine exactly one pair to find, and one file it may delete.
    const std::uint64_t base = platform.tree().add_file(sub, "a.txt", "same", account.id);
    const std::uint64_t copy =
        platform.tree().add_file(sub, "a Conflit 01.02.2020 08.00.00.txt", "same", account.id);
    // The folder id exists only once the platform is filled, after the table was built, so the
    // placeholder is replaced in a copy of the arguments.
    std::vector<std::string> args = c.args;
    for (std::string& arg : args)
        if (arg == "{sub}")
            arg = std::to_string(sub);

    // False means that the process should end instead of going on to a normal start. This holds
    // for refused arguments as well.
    EXPECT_FALSE(run(args)) << "a routine ends the process";

    // The lines are added in the order the routine logs them: header, then either the argument
    // error or the listing with its findings, then the footer.
    std::vector<LogLine> expected;
    const bool listed = c.outcome == Outcome::ListsTheFirstRoot || c.outcome == Outcome::ListsTheGivenFolder;
    if (c.outcome != Outcome::Silent)
        expected.push_back(at("INFO", "TV2_CONFLICT_DELETER_HEADER"));
    if (c.outcome == Outcome::InvalidArguments)
        expected.push_back(at("ERROR", "TV2_PROCEDURE_INVALID_ARGS"));
    if (listed) {
        const bool at_root = c.outcome == Outcome::ListsTheFirstRoot;
        expected.push_back(
            at("INFO", "TV2_REMOTEFOLDER_LISTING", "Ini", std::to_string(at_root ? root : id(sub))));
        // Paths are logged relative to the listed folder: the same file is "/Docs/a.txt" when the
        // root is listed and "/a.txt" when Docs itself is.
        const std::string prefix = at_root ? "/Docs/" : "/";
        expected.push_back(at("DEBUG", "TV2_CONFLICT_DELETER_FOUND", std::to_string(copy),
                              std::to_string(base), prefix + "a Conflit 01.02.2020 08.00.00.txt",
                              prefix + "a.txt"));
        expected.push_back(at("DEBUG", "TV2_CONFLICT_STATS", "1", "1"));
    }
    if (c.outcome != Outcome::Silent)
        expected.push_back(at("INFO", "TV2_PROCEDURE_FOOTER"));
    EXPECT_EQ(routine_lines(), expected);
    // A routine that logs its footer pauses once, also after an argument error. A wrong argument
    // count does not pause.
    EXPECT_EQ(pauses, c.outcome == Outcome::Silent ? std::vector<int>{} : std::vector<int>{2000});
    if (c.fix)
        EXPECT_EQ(deletions(), std::vector<std::string>{deleted_file(copy, false)});
    else
        EXPECT_EQ(deletions(), std::vector<std::string>{});
    EXPECT_EQ(exists(copy), !c.fix);
    // The original's versions are requested once even without "fix", so the analysis examines it
    // too. A refused command line makes no such request.
    EXPECT_EQ(platform.requests_to("/api/file/" + std::to_string(base) + "/versions").size(),
              listed ? 1u : 0u);
}

// "fix" is recognised only in lower case and directly after the word; anywhere else it is read as
// an id and refused. An id must consist of digits alone, and zero in any length means the first
// root. The two large ids are 2^63, one more than a signed 64-bit number holds, and 2^64 + 1,
// which would turn into folder 1 if the overflow went unnoticed.
INSTANTIATE_TEST_SUITE_P(
    Arguments, GrammarTest,
    ::testing::Values(
        GrammarCase{"WordAloneAnalysesTheFirstRoot", {"conflict"}, Outcome::ListsTheFirstRoot, false},
        GrammarCase{"FixAloneFixesTheFirstRoot", {"conflict", "fix"}, Outcome::ListsTheFirstRoot, true},
        GrammarCase{"FolderIdAlone", {"conflict", "{sub}"}, Outcome::ListsTheGivenFolder, false},
        GrammarCase{"FixThenFolderId", {"conflict", "fix", "{sub}"}, Outcome::ListsTheGivenFolder, true},
        GrammarCase{
            "FolderIdThenFixIsRefused", {"conflict", "{sub}", "fix"}, Outcome::InvalidArguments, false},
        GrammarCase{"FixTwiceIsRefused", {"conflict", "fix", "fix"}, Outcome::InvalidArguments, false},
        GrammarCase{"IdZeroIsTheFirstRoot", {"conflict", "0"}, Outcome::ListsTheFirstRoot, false},
        GrammarCase{
            "IdZerosWithFixIsTheFirstRoot", {"conflict", "fix", "000"}, Outcome::ListsTheFirstRoot, true},
        GrammarCase{"LettersAreRefused", {"conflict", "abc"}, Outcome::InvalidArguments, false},
        GrammarCase{
            "LettersAfterFixAreRefused", {"conflict", "fix", "abc"}, Outcome::InvalidArguments, false},
        GrammarCase{"TrailingLettersAreRefused", {"conflict", "12abc"}, Outcome::InvalidArguments, false},
        GrammarCase{"MinusSignIsRefused", {"conflict", "-1"}, Outcome::InvalidArguments, false},
        GrammarCase{"PlusSignIsRefused", {"conflict", "+5"}, Outcome::InvalidArguments, false},
        GrammarCase{"LeadingSpaceIsRefused", {"conflict", " 5"}, Outcome::InvalidArguments, false},
        GrammarCase{"EmptyIdIsRefused", {"conflict", "fix", ""}, Outcome::InvalidArguments, false},
        GrammarCase{"IdBeyondSignedRangeIsRefused",
                    {"conflict", "9223372036854775808"},
                    Outcome::InvalidArguments,
                    false},
        GrammarCase{"IdBeyondUnsignedRangeIsRefused",
                    {"conflict", "18446744073709551617"},
                    Outcome::InvalidArguments,
                    false},
        GrammarCase{"UpperCaseFixIsRefused", {"conflict", "FIX", "{sub}"}, Outcome::InvalidArguments, false},
        GrammarCase{"FourArgumentsLogNothing", {"conflict", "fix", "{sub}", "more"}, Outcome::Silent, false}),
    API_CASE_NAMES);

TEST_F(MaintenanceTest, LeadingZerosSelectTheSameFolder)
{
    const std::uint64_t sub = platform.tree().add_folder(account.roots.front(), "Docs", account.id);
    // The request must carry the id without its zeros, which shows that the argument is parsed as
    // a number and not pasted into the address.
    EXPECT_FALSE(run({"junkfiles", "000" + std::to_string(sub)}));
    EXPECT_EQ(platform.requests_to("/api/folder/" + std::to_string(sub)).size(), 1u);
}

// A word in other letters, or an unknown one, is no routine: the start goes on.
struct WordCase
{
    const char* name;
    std::vector<std::string> args;
};
API_CASE_PRINTER(WordCase)

class OtherWordTest : public MaintenanceTest, public ::testing::WithParamInterface<WordCase>
{
};

// True means the start goes on. Nothing may have happened by then: no log line, no pause, no
// request and no start option set.
TEST_P(OtherWordTest, StartsNormallyWithoutALine)
{
    EXPECT_TRUE(run(GetParam().args));
    EXPECT_EQ(routine_lines(), std::vector<LogLine>{});
    EXPECT_TRUE(pauses.empty());
    EXPECT_TRUE(platform.requests().empty());
    EXPECT_FALSE(startoptions::superuser_mode());
    EXPECT_FALSE(startoptions::transfer_threads().has_value());
}

// Words are matched with their exact case, so "Conflict" is as unknown as "cleanup". This matters
// most for words that change or delete data.
INSTANTIATE_TEST_SUITE_P(Words, OtherWordTest,
                         ::testing::Values(WordCase{"NoArgument", {}},
                                           WordCase{"CapitalisedWord", {"Conflict"}},
                                           WordCase{"UpperCaseWordWithFix", {"CONFLICT", "fix"}},
                                           WordCase{"UpperCaseResetEvents", {"RESETEVENTS", "all"}},
                                           WordCase{"UnknownWord", {"cleanup"}},
                                           WordCase{"SudoInOtherLetters", {"Sudo"}}),
                         API_CASE_NAMES);

// Each remote routine has its own header; the frame is the same.
struct HeaderCase
{
    const char* name;
    const char* word;
    const char* header;
};
API_CASE_PRINTER(HeaderCase)

class FrameTest : public MaintenanceTest, public ::testing::WithParamInterface<HeaderCase>
{
};

// The account exists and can sign in but has no root folder. The routine must stop there, even
// when the command line names a folder that does exist.
TEST_P(FrameTest, AnAccountWithoutRootsIsNotAConfigurationToWorkOn)
{
    // Changes a copy and writes it back to the platform. The fixture's own account keeps its
    // roots, which the next lines still use to add a folder.
    FakeAccount changed = *platform.accounts().find(account.id);
    changed.roots.clear();
    ASSERT_TRUE(platform.accounts().update(changed));
    const std::uint64_t sub = platform.tree().add_folder(account.roots.front(), "Docs", account.id);
    // The first pass gives no folder id and the second gives one, and both must log the same three
    // lines.
    for (const std::string& folder : {std::string(), std::to_string(sub)}) {
        std::vector<std::string> args{GetParam().word, "fix"};
        if (!folder.empty())
            args.push_back(folder);
        EXPECT_FALSE(run(args));
    }
    const std::vector<LogLine> once = {at("INFO", GetParam().header),
                                       at("ERROR", "TV2_PROCEDURE_INVALID_CFG"),
                                       at("INFO", "TV2_PROCEDURE_FOOTER")};
    std::vector<LogLine> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(routine_lines(), twice);
    // The given folder was never listed, so the check of the roots comes before the folder
    // argument is used.
    EXPECT_TRUE(platform.requests_to("/api/folder/" + std::to_string(sub)).empty());
    EXPECT_TRUE(deletions().empty());
}

TEST_P(FrameTest, ANeverConnectedAccountIsNotSignedIn)
{
    apimanager::get_instance()->set_never_connected();
    // Requests made while the fixture was set up are counted first. An unchanged count then proves
    // that the routine gave up without contacting the platform.
    const auto before = platform.requests().size();
    EXPECT_FALSE(run({GetParam().word, "fix"}));
    EXPECT_EQ(routine_lines(),
              (std::vector<LogLine>{at("INFO", GetParam().header), at("ERROR", "TV2_PROCEDURE_INVALID_CFG"),
                                    at("INFO", "TV2_PROCEDURE_FOOTER")}));
    EXPECT_EQ(platform.requests().size(), before);
}

// Unlike a configuration it cannot work on, a refused sign-in is logged as a warning with its own
// text. The frame stays the same: header, footer and one pause, and no folder is listed.
TEST_P(FrameTest, ARefusedSignInEndsTheRoutine)
{
    // Scripted for all such requests, so a repeated attempt would be refused as well.
    platform.script_always("GET", "/api/account", FaultStep::answer(402));
    EXPECT_FALSE(run({GetParam().word, "fix"}));
    EXPECT_EQ(routine_lines(), (std::vector<LogLine>{at("INFO", GetParam().header),
                                                     at("WARN", "TV2_CONNECTING_LOGINPASSWORD_ERROR2"),
                                                     at("INFO", "TV2_PROCEDURE_FOOTER")}));
    EXPECT_EQ(pauses, std::vector<int>{2000});
    EXPECT_TRUE(platform.requests_to("/api/folder/" + std::to_string(root)).empty());
}

TEST_P(FrameTest, AListingFailureNamesItsReasonAndDeletesNothing)
{
    // Gives the junk file routine something it would delete if it went on after the failed
    // listing.
    const std::uint64_t junk = platform.tree().add_file(account.roots.front(), ".DS_Store", "x", account.id);
    const std::string target = "/api/folder/" + std::to_string(root);
    // A 403 is reported as a refused permission and a 404 as an unknown error. Both runs log to
    // the same list, so the expected lines below hold the two frames in this order.
    for (const int status : {403, 404}) {
        platform.script_always("GET", "/api/folder/{id}", FaultStep::answer(status));
        EXPECT_FALSE(run({GetParam().word, "fix"}));
        // Removes the permanent answer so that the next pass starts from a platform with only its
        // own fault.
        platform.clear_faults();
    }
    const std::string folder = std::to_string(root);
    EXPECT_EQ(routine_lines(),
              (std::vector<LogLine>{
                  at("INFO", GetParam().header), at("INFO", "TV2_REMOTEFOLDER_LISTING", "Ini", folder),
                  at("ERROR", "TV2_PROCEDURE_LISTING_ERROR", folder, tr("TV2_PROCEDURE_PERMISSION_DENIED")),
                  at("INFO", "TV2_PROCEDURE_FOOTER"), at("INFO", GetParam().header),
                  at("INFO", "TV2_REMOTEFOLDER_LISTING", "Ini", folder),
                  at("ERROR", "TV2_PROCEDURE_LISTING_ERROR", folder, tr("TV2_PROCEDURE_UNKNOWN_ERROR")),
                  at("INFO", "TV2_PROCEDURE_FOOTER")}));
    EXPECT_TRUE(deletions().empty());
    EXPECT_TRUE(exists(junk));
}

// The three routines differ in their word and header only, as far as these tests go. A new remote
// routine can be held to the same frame by adding a row.
INSTANTIATE_TEST_SUITE_P(
    Routines, FrameTest,
    ::testing::Values(HeaderCase{"Conflict", "conflict", "TV2_CONFLICT_DELETER_HEADER"},
                      HeaderCase{"JunkFiles", "junkfiles", "TV2_JUNK_FILES_DELETER_HEADER"},
                      HeaderCase{"DownloadsAtTheTop", "dltoroot", "TV2_DL_TO_ROOT_DELETER_HEADER"}),
    API_CASE_NAMES);

TEST_F(MaintenanceTest, PathPrecompositionOnlySaysItIsNotForThisSystem)
{
    EXPECT_FALSE(run({"pathprecomposition", "fix", "12"}));
    EXPECT_EQ(routine_lines(), std::vector<LogLine>{});
    const std::vector<LogLine> all = lines();
    // This line is not among the routine lines, which are empty, so it is counted in the complete
    // log. It must appear once, and the rest of the command line is ignored.
    EXPECT_EQ(std::count(all.begin(), all.end(), at("ERROR", "TV_PATH_PRECOMPOSITION_NOT_WINDOWS_ERROR")), 1);
    EXPECT_TRUE(pauses.empty());
    EXPECT_TRUE(platform.requests().empty());
}

// Unlike the routines, this word only sets an option: it logs one line and lets the start
// continue.
TEST_F(MaintenanceTest, SudoAsksForSuperUserModeAndTheStartGoesOn)
{
    EXPECT_TRUE(run({"sudo"}));
    EXPECT_TRUE(startoptions::superuser_mode());
    EXPECT_EQ(routine_lines(),
              (std::vector<LogLine>{LogLine{"INFO", "[APP] Brindlecove Ruved est lance en mode SuperUser"}}));
}

// "threadsnumber <count>": a usable count is kept for the start-up.
struct ThreadsCase
{
    const char* name;
    std::vector<std::string> args;
    // Empty when the argument is not usable; the start then continues as if no count had been
    // given.
    std::optional<int> kept;
};
API_CASE_PRINTER(ThreadsCase)

class ThreadsTest : public MaintenanceTest, public ::testing::WithParamInterface<ThreadsCase>
{
};

// An unusable count is dropped silently: no line is logged and the start goes on, unlike the
// routines, which log an argument error and end the process.
TEST_P(ThreadsTest, KeepsOnlyAUsableCount)
{
    EXPECT_TRUE(run(GetParam().args));
    EXPECT_EQ(startoptions::transfer_threads(), GetParam().kept);
    EXPECT_EQ(routine_lines(), std::vector<LogLine>{});
}

// The largest count kept is 2147483647, the top of a signed 32-bit number; one more is dropped and
// not wrapped to a negative. Zero is no usable count, and a surplus argument discards even a valid
// 4.
INSTANTIATE_TEST_SUITE_P(
    Counts, ThreadsTest,
    ::testing::Values(ThreadsCase{"Four", {"threadsnumber", "4"}, 4},
                      ThreadsCase{"Two", {"threadsnumber", "2"}, 2},
                      ThreadsCase{"LargestSigned", {"threadsnumber", "2147483647"}, 2147483647},
                      ThreadsCase{"BeyondSigned", {"threadsnumber", "2147483648"}, std::nullopt},
                      ThreadsCase{"Zero", {"threadsnumber", "0"}, std::nullopt},
                      ThreadsCase{"Missing", {"threadsnumber"}, std::nullopt},
                      ThreadsCase{"Extra", {"threadsnumber", "4", "5"}, std::nullopt},
                      ThreadsCase{"Letters", {"threadsnumber", "four"}, std::nullopt},
                      ThreadsCase{"TrailingLetters", {"threadsnumber", "4x"}, std::nullopt},
                      ThreadsCase{"Negative", {"threadsnumber", "-4"}, std::nullopt}),
    API_CASE_NAMES);

// "calltimeout <seconds>": a usable wait is kept for the start-up, which
// cuts the platform client's time-outs to it.
struct CallTimeoutCase
{
    const char* name;
    std::vector<std::string> args;
    // Unsigned here, unlike the thread count, hence the u suffix on the expected values in the
    // table.
    std::optional<unsigned int> kept;
};
API_CASE_PRINTER(CallTimeoutCase)

class CallTimeoutTest : public MaintenanceTest, public ::testing::WithParamInterface<CallTimeoutCase>
{
};

TEST_P(CallTimeoutTest, KeepsOnlyAUsableWait)
{
    EXPECT_TRUE(run(GetParam().args));
    EXPECT_EQ(startoptions::call_timeout(), GetParam().kept);
    EXPECT_EQ(routine_lines(), std::vector<LogLine>{});
    // The options are process-wide, so the kept wait is cleared here and not carried over into the
    // next case.
    startoptions::reset();
}

// An hour is the upper limit and is itself allowed: 3600 is kept and 3601 is dropped, not
// shortened to 3600. Zero is dropped as well, so it cannot be used to ask for no wait at all.
INSTANTIATE_TEST_SUITE_P(Waits, CallTimeoutTest,
                         ::testing::Values(CallTimeoutCase{"Five", {"calltimeout", "5"}, 5u},
                                           CallTimeoutCase{"AnHour", {"calltimeout", "3600"}, 3600u},
                                           CallTimeoutCase{
                                               "BeyondAnHour", {"calltimeout", "3601"}, std::nullopt},
                                           CallTimeoutCase{"Zero", {"calltimeout", "0"}, std::nullopt},
                                           CallTimeoutCase{"Missing", {"calltimeout"}, std::nullopt},
                                           CallTimeoutCase{"Letters", {"calltimeout", "five"}, std::nullopt},
                                           CallTimeoutCase{"Negative", {"calltimeout", "-5"}, std::nullopt}),
                         API_CASE_NAMES);

} // namespace

} // namespace RUVED_UNITY_ID
