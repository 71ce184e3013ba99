// How one event object of the platform's stream becomes an engine event (and
// a first-generation raw event), and how a page of events is read.
#include "MiscClasses/logger.h"
#include "api/jsonparsing.h"
#include "tests/api/api_fixture.h"
#include "tests/api/event_log_support.h"
#include "tests/support/case_name.h"

#include <memory>
#include <set>

namespace RUVED_UNITY_ID {

namespace {

using namespace apitest;
using E = RemoteEventEntity;

// Stands for a null result of the first-generation reader, so it must stay different from every
// raweventtype used in the table.
constexpr int no_raw = -1;

// One action and type pair with what both readers must make of it: the engine event's fields and
// its log label, then the first-generation type. The two readers are independent, so a pair may be
// known to one and not to the other.
struct MappingCase
{
    const char* name;
    const char* action;
    const char* type;
    int event_type;
    // 0 when the event has no special type.
    int special_type;
    bool priority;
    int task_id;
    const char* label; // null: no row matches
    int raw_type;      // first-generation type, or no_raw
};
API_CASE_PRINTER(MappingCase)

std::string event_json(const char* action, const char* type)
{
    // The texts are pasted in without escaping, so an action or type must hold no quote or
    // backslash. The id, target and parent are all different, so members read in each other's
    // place show up in the assertions.
    return std::string("{\"id\":4242,\"action\":\"") + action + "\",\"type\":\"" + type +
           "\",\"id_cible\":77,\"id_parent\":88,\"auteur\":\"u-9\",\"meta\":{\"x\":1}}";
}

class EventMappingTest : public ::testing::TestWithParam<MappingCase>
{
protected:
    // A member, so that it is in place before the test body calls the readers whose lines are
    // checked.
    LogFile log;
};

// Passes one node through both readers, then reads the log they left. The log part checks two
// separate things: whether the event counts as an order to this client, and whether the pair
// matched a row of the mapping.
TEST_P(EventMappingTest, MapsThePair)
{
    const MappingCase& c = GetParam();
    rapidjson::Document node;
    ASSERT_TRUE(jsonparsing::parse(event_json(c.action, c.type), node));

    const RemoteEventEntity event = jsonparsing::getNodeEventInfo(node);
    EXPECT_EQ(event.getEventId(), 4242);
    EXPECT_EQ(event.getTargetId(), 77);
    EXPECT_EQ(event.getParentId(), 88);
    EXPECT_EQ(event.getAuthorId(), "u-9");
    EXPECT_EQ(event.getEventType(), c.event_type);
    EXPECT_EQ(event.getSpecialType(), c.special_type);
    EXPECT_EQ(event.getPriority(), c.priority);
    EXPECT_EQ(event.getTaskId(), c.task_id);
    // The same for every row, known or not, which is why the table has no column for it.
    EXPECT_EQ(event.getMaxAttempt(), 10);

    // The caller owns the returned event, hence the unique_ptr; for a pair this reader does not
    // map, the result is null.
    std::unique_ptr<rawremoteevent> raw(jsonparsing::get_node_event_infos(node));
    if (c.raw_type == no_raw) {
        EXPECT_EQ(raw, nullptr);
    } else {
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(raw->type, c.raw_type);
        EXPECT_EQ(raw->event_id, 4242u);
        EXPECT_EQ(raw->target_id, 77);
        EXPECT_EQ(raw->parent_id, 88);
        // An upload request carries its type text where the author stood.
        EXPECT_EQ(raw->author, c.raw_type == raweventtype::file_upload_request ? std::string(c.type) : "u-9");
    }

    const std::string text = log.text();
    // The orders of the platform to this client are logged with their id.
    static const std::set<int> commands = {E::Report,     E::UploadRequest,   E::Restart, E::Reinit,
                                           E::FullReinit, E::DeleteTempFiles, E::Pause};
    const std::string command_line =
        line_with(text, std::string("[EVT] commande distante recue, id=4242 action=") + c.action);
    // The choice goes by event type and not by priority: a partial sync has priority, yet must not
    // write this line. UPLOAD_REPORT with the type "Autre" is still a Report, so its line is
    // required although the first-generation reader gives null.
    if (commands.count(c.event_type) != 0) {
        EXPECT_TRUE(has_level(command_line, "INFO")) << text;
    } else {
        // line_with gives "" when no line matches, so this asserts that the line is absent.
        EXPECT_EQ(command_line, "");
    }
    const std::string unknown =
        line_with(text, std::string("[EVT] evenemnt inconnu \"") + c.action + "/" + c.type + "\"");
    // A matched pair writes the new-event line and an unmatched one the unknown line, never both.
    // An event type of None does not decide it: CO_CALC/move_to gives None but has a label, while
    // FOO/bar gives None and is reported as unknown.
    if (c.label) {
        // The label is searched as the start of what follows "type=", so "pause" is also found in
        // "pause(fin)"; the special type compared above tells those two apart.
        const std::string line = line_with(
            text,
            std::string("[EVT] nouveau evenement id=4242 cible=77 parent=88 auteur=u-9 type=") + c.label);
        EXPECT_TRUE(has_level(line, "INFO")) << text;
        EXPECT_EQ(unknown, "");
    } else {
        EXPECT_TRUE(has_level(unknown, "ERROR")) << text;
        EXPECT_EQ(line_with(text, "[EVT] nouveau evenement"), "");
    }
}

// Every row of the mapping, in its order, plus the pairs that fall between rows.
const MappingCase mapping_cases[] = {
    {"NewFile", "NEW", "Fichier", E::AddFile, 0, false, 1, "ajout_fichier",
     raweventtype::created_remote_file},
    {"NewFolder", "NEW", "Dossier", E::AddDir, 0, false, 1, "ajout_dossier",
     raweventtype::created_remote_folder},
    {"EditFile", "EDIT", "Fichier", E::ModFile, 0, false, 1, "mod_fichier",
     raweventtype::modified_remote_file},
    {"EditFolder", "EDIT", "Dossier", E::ModDir, 0, false, 1, "mod_dossier",
     raweventtype::modified_remote_folder},
    {"DeleteFile", "DELETE", "Fichier", E::DelFile, 0, false, 1, "suppr_fichier",
     raweventtype::deleted_remote_file},
    {"DeleteFolder", "DELETE", "Dossier", E::DelDir, 0, false, 1, "suppr_dossier",
     raweventtype::deleted_remote_folder},
    {"NewLock", "NEW", "Lock", E::Lock, 0, false, 1, "verrouillage", raweventtype::locked_remote_file},
    {"DeleteLock", "DELETE", "Lock", E::Unlock, 0, false, 1, "deverrouillage",
     raweventtype::unlocked_remote_file},
    {"UploadReport", "UPLOAD_REPORT", "SupportTolvane", E::Report, E::BugReport, true, 1, "envoi_rapport",
     raweventtype::bug_report_request},
    {"UploadReportOtherType", "UPLOAD_REPORT", "Autre", E::Report, E::BugReport, true, 1, "envoi_rapport",
     no_raw},
    {"NewRight", "NEW", "Droit", E::AddRights, 0, false, 1, "ajout_droit", raweventtype::created_rights},
    {"EditRight", "EDIT", "Droit", E::ModRights, 0, false, 1, "mod_droit", raweventtype::modified_rights},
    {"DeleteRight", "DELETE", "Droit", E::DelRights, 0, false, 1, "suppr_droit",
     raweventtype::deleted_rights},
    {"DeleteUser", "DELETE", "Utilisateur", E::DelUser, 0, false, 1, "suppr_utilisateur",
     raweventtype::delete_user},
    {"EditUser", "EDIT", "Utilisateur", E::ModUser, 0, false, 1, "mod_utilisateur", no_raw},
    {"DeleteUserContent", "DELETE", "ContenuUtilisateur", E::DelUserContent, 0, false, 1,
     "suppr_contenu_utilisateur", raweventtype::delete_user_content},
    {"DownloadRequestFile", "DOWNLOAD_FILE_REQUEST", "Fichier", E::AddFile, 0, true, 1,
     "requete_telechargement->ajout_fichier", no_raw},
    {"DownloadRequestFolder", "DOWNLOAD_FILE_REQUEST", "Dossier", E::None, 0, false, 1,
     "requete_telechargement->?", no_raw},
    {"CleanRequestClean", "CLEAN_REQUEST", "Clean", E::CleanRights, 0, false, 1, "nettoyage_droit", no_raw},
    {"CleanRequestReset", "CLEAN_REQUEST", "Reset", E::ResetRights, 0, false, 1, "reset_droit", no_raw},
    {"CoCalcMoveTo", "CO_CALC", "move_to", E::None, 0, false, 1, "co_calc(non géré)", no_raw},
    {"Pause", "TOLVANE_PAUSE", "", E::Pause, 0, false, 1, "pause", no_raw},
    {"PauseEnd", "TOLVANE_PAUSE", "END", E::Pause, E::PauseEnd, false, 1, "pause(fin)", no_raw},
    {"PauseOtherTypeStillPauses", "TOLVANE_PAUSE", "end", E::Pause, 0, false, 1, "pause", no_raw},
    {"UploadFileRequest", "UPLOAD_FILE_REQUEST", "Fichier", E::UploadRequest, 0, true, 1, "envoi_fichier",
     raweventtype::file_upload_request},
    {"MaxThread", "TOLVANE_MAX_THREAD", "8", E::None, 0, false, 1, "max_thread(non géré)", no_raw},
    {"ReinitRemote", "REINIT_TV", "remote", E::Reinit, E::ReinitRemote, true, 1, "reinit(remote)", no_raw},
    {"ReinitLocal", "REINIT_TV", "local", E::Reinit, E::ReinitLocal, true, 1, "reinit(local)", no_raw},
    {"ReinitUpperCaseLocalIsBoth", "REINIT_TV", "LOCAL", E::Reinit, E::ReinitBoth, true, 1, "reinit(bidir)",
     no_raw},
    {"ReinitCapitalRemoteIsBoth", "REINIT_TV", "Remote", E::Reinit, E::ReinitBoth, true, 1, "reinit(bidir)",
     no_raw},
    {"FullReinit", "FULLREINIT_TV", "x", E::FullReinit, 0, true, 1, "reinit(full)", no_raw},
    {"Restart", "RESTART_TV", "", E::Restart, 0, true, 0, "redemarrage", no_raw},
    {"PartialSyncNotRecursive", "PARTIAL_SYNC", "NO_REC", E::PartialSync, E::NonRecursivePartialSync, true, 1,
     "sync_partielle(non recursive)", no_raw},
    {"PartialSyncRecursive", "PARTIAL_SYNC", "REC", E::PartialSync, E::RecursivePartialSync, true, 1,
     "sync_partielle(recursive)", no_raw},
    {"LocalPartialSyncNotRecursive", "LOCAL_PARTIAL_SYNC", "NO_REC", E::LocalPartialSync,
     E::NonRecursivePartialSync, true, 1, "sync_partielle_locale(non recursive)", no_raw},
    {"LocalPartialSyncRecursive", "LOCAL_PARTIAL_SYNC", "no_rec", E::LocalPartialSync,
     E::RecursivePartialSync, true, 1, "sync_partielle_locale(recursive)", no_raw},
    {"DeleteTempFiles", "DELETE_TEMP_FILES", "", E::DeleteTempFiles, 0, true, 1, "suppr_temp", no_raw},
    {"UnknownPair", "FOO", "bar", E::None, 0, false, 1, nullptr, no_raw},
    {"CleanRequestLowerCaseClean", "CLEAN_REQUEST", "clean", E::None, 0, false, 1, nullptr,
     raweventtype::clean_rights},
    {"CleanRequestLowerCaseReset", "CLEAN_REQUEST", "reset", E::None, 0, false, 1, nullptr,
     raweventtype::reset_rights},
    {"NewUserMatchesNoRow", "NEW", "Utilisateur", E::None, 0, false, 1, nullptr, no_raw},
    {"ActionComparedWithCase", "new", "Fichier", E::None, 0, false, 1, nullptr, no_raw},
};

// Several rows pin exact, case-sensitive comparison with a fallback for other types: TOLVANE_PAUSE
// with "end" is a plain pause where "END" ends it, REINIT_TV with "LOCAL" resets both ways, and
// "no_rec" gives a recursive sync. For CLEAN_REQUEST the readers differ: the engine event needs
// "Clean" or "Reset", the first-generation one "clean" or "reset".
INSTANTIATE_TEST_SUITE_P(Rows, EventMappingTest, ::testing::ValuesIn(mapping_cases), ruvedtest::CaseName());

// The orders of the platform to this client are logged with their event id.
TEST(EventCommands, PauseAndUploadRequestAreLoggedWithTheirId)
{
    LogFile log;
    for (const char* action : {"TOLVANE_PAUSE", "UPLOAD_FILE_REQUEST"}) {
        rapidjson::Document node;
        // Neither action appears with the type "x" in the table above, so the lines expected below
        // must hang on the action alone.
        ASSERT_TRUE(jsonparsing::parse(event_json(action, "x"), node));
        // The returned event is dropped, as only the log lines matter here.
        jsonparsing::getNodeEventInfo(node);
    }
    const std::string text = log.text();
    // The level is part of the searched text, so this checks the level and the id in one go.
    EXPECT_NE(line_with(text, "[DBG] Evenement distant de mise en pause, id=4242"), "") << text;
    EXPECT_NE(line_with(text, "[DBG] Evenement distant support d'upload de fichier, id=4242"), "") << text;
}

// One body of the events route, the ids that must come out of it, and where the next read must
// continue.
struct PageCase
{
    const char* name;
    const char* body;
    std::vector<long long> ids; // event ids read, in order
    long long next;             // next id after the read (77 when left untouched)
    const char* log_text;       // a line the read must write ("" : none checked)
    // Not looked at when log_text is "".
    const char* level;
};
API_CASE_PRINTER(PageCase)

class EventPageTest : public ::testing::TestWithParam<PageCase>
{
protected:
    LogFile log;
};

// Follows the two results of a page read: the returned events and the next id, which is passed by
// reference and changed only when the page could be read.
TEST_P(EventPageTest, ReadsThePage)
{
    const PageCase& c = GetParam();
    // 77 is neither 0, the end of the chain, nor a resume value of any row, so an untouched next
    // id can be told from one that was set.
    long long next = 77;
    const QList<RemoteEventEntity> events = jsonparsing::getEventList(c.body, next);
    std::vector<long long> ids;
    for (const RemoteEventEntity& event : events)
        ids.push_back(event.getEventId());
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(next, c.next);
    const std::string text = log.text();
    if (*c.log_text) {
        EXPECT_TRUE(has_level(line_with(text, c.log_text), c.level)) << text;
    }
}

// The id is turned into text by # and joined to its neighbours by the compiler, so it is never
// evaluated as a number: EV(-4) gives "id":-4, and ids at the edge of the range need no suffix.
// All other members are valid, so a row built with it differs only by the id.
#define EV(id)                                                                                               \
    "{\"id\":" #id ",\"action\":\"NEW\",\"type\":\"Fichier\",\"id_cible\":1,\"id_parent\":2,\"auteur\":"     \
    "\"a\"}"

// Three outcomes are told apart. A page that can't be read gives no events and leaves 77. A
// readable page sets the next id to "resume", or to 0 when that is missing, a string, negative or
// the largest signed 64-bit number. A single bad event is skipped and the rest kept: [42, EV(8)]
// without a resume gives the id 8 and the next id 0. The line for a skipped event names the member
// at fault or the id out of range.
const PageCase page_cases[] = {
    {"EmptyPageResumeZero", "{\"events\":[],\"resume\":0}", {}, 0, "", ""},
    {"ResumeFollows", "{\"events\":[" EV(5) "," EV(6) "],\"resume\":7}", {5, 6}, 7, "", ""},
    {"ResumeAsStringEndsTheChain", "{\"events\":[" EV(5) "],\"resume\":\"12\"}", {5}, 0, "", ""},
    {"NegativeResumeEndsTheChain", "{\"events\":[" EV(5) "],\"resume\":-1}", {5}, 0, "", ""},
    {"MissingResumeEndsTheChain", "{\"events\":[" EV(5) "]}", {5}, 0, "", ""},
    {"SixtyFourBitResume", "{\"events\":[],\"resume\":9000000000}", {}, 9000000000LL, "", ""},
    {"EventIdZeroDropped", "{\"events\":[" EV(0) "," EV(8) "],\"resume\":9}", {8}, 9, "", ""},
    {"NotJsonLeavesNextId", "{\"events\":[", {}, 77, "[EVT] erreur parsing", "ERROR"},
    {"EmptyBody", "", {}, 77, "[EVT] erreur parsing", "ERROR"},
    {"NoEventsArray", "{\"events\":{},\"resume\":5}", {}, 77, "[EVT] JSON invalide ou imcomplet", "ERROR"},
    {"ArrayRoot", "[]", {}, 77, "[EVT] JSON invalide ou imcomplet", "ERROR"},
    {"ElementNotAnObjectSkipped",
     "{\"events\":[42," EV(8) "]}",
     {8},
     0,
     "[EVT] evenement illisible ignore : element qui n'est pas un objet",
     "ERROR"},
    {"IdAsStringSkipped",
     "{\"events\":[{\"id\":\"5\",\"action\":\"NEW\",\"type\":\"Fichier\",\"id_cible\":1,\"id_parent\":2,"
     "\"auteur\":\"a\"}," EV(8) "]}",
     {8},
     0,
     "[EVT] evenement illisible ignore : membre \"id\"",
     "ERROR"},
    {"MissingTargetSkipped",
     "{\"events\":[{\"id\":5,\"action\":\"NEW\",\"type\":\"Fichier\",\"id_parent\":2,\"auteur\":\"a\"}," EV(
         8) "]}",
     {8},
     0,
     "[EVT] evenement illisible ignore : membre \"id_cible\"",
     "ERROR"},
    {"FractionalParentSkipped",
     "{\"events\":[{\"id\":5,\"action\":\"NEW\",\"type\":\"Fichier\",\"id_cible\":1,\"id_parent\":2.5,"
     "\"auteur\":\"a\"}," EV(8) "]}",
     {8},
     0,
     "[EVT] evenement illisible ignore : membre \"id_parent\"",
     "ERROR"},
    {"NullAuthorSkipped",
     "{\"events\":[{\"id\":5,\"action\":\"NEW\",\"type\":\"Fichier\",\"id_cible\":1,\"id_parent\":2,"
     "\"auteur\":null}," EV(8) "]}",
     {8},
     0,
     "[EVT] evenement illisible ignore : membre \"auteur\"",
     "ERROR"},
    {"TargetBeyondSixtyThreeBitsSkipped",
     "{\"events\":[{\"id\":5,\"action\":\"NEW\",\"type\":\"Fichier\",\"id_cible\":18446744073709551615,"
     "\"id_parent\":2,\"auteur\":\"a\"}," EV(8) "]}",
     {8},
     0,
     "[EVT] evenement illisible ignore : membre \"id_cible\"",
     "ERROR"},
    // The cursor goes one past the last id read: the stream's ids stop one
    // short of the largest signed 64-bit number.
    {"LargestTakenIdKept", "{\"events\":[" EV(9223372036854775806) "]}", {9223372036854775806LL}, 0, "", ""},
    {"IdAtTheEndOfTheRangeSkipped",
     "{\"events\":[" EV(9223372036854775807) "," EV(8) "]}",
     {8},
     0,
     "[EVT] evenement illisible ignore : identifiant hors limites 9223372036854775807",
     "ERROR"},
    {"NegativeIdSkipped",
     "{\"events\":[" EV(-4) "," EV(8) "]}",
     {8},
     0,
     "[EVT] evenement illisible ignore : identifiant hors limites -4",
     "ERROR"},
    {"ResumeAtTheEndOfTheRangeEndsTheChain",
     "{\"events\":[" EV(5) "],\"resume\":9223372036854775807}",
     {5},
     0,
     "",
     ""},
};

#undef EV

// Each row's name becomes part of the test name, so names must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Bodies, EventPageTest, ::testing::ValuesIn(page_cases), ruvedtest::CaseName());

// All three numbers need more than 32 bits: 2^40, 2^33 + 1 and 2^35. Cut to their low 32 bits they
// would read as 0, 1 and 0, so a narrowing anywhere on the way shows up.
TEST(EventPage, IdsAreReadAsSixtyFourBit)
{
    LogFile log;
    long long next = 0;
    const QList<RemoteEventEntity> events =
        jsonparsing::getEventList("{\"events\":[{\"id\":1099511627776,\"action\":\"DELETE\",\"type\":"
                                  "\"Dossier\",\"id_cible\":8589934593,"
                                  "\"id_parent\":34359738368,\"auteur\":\"a\"}]}",
                                  next);
    // Stops the test before events[0] is read from an empty list.
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].getEventId(), 1099511627776LL);
    EXPECT_EQ(events[0].getTargetId(), 8589934593LL);
    EXPECT_EQ(events[0].getParentId(), 34359738368LL);
    // The text form must keep the full width as well, since it formats the same ids a second time.
    EXPECT_EQ(events[0].toString(), "id=1099511627776 type=del_dir cible=8589934593 parent=34359738368");
}

// A parser that calls itself once per level could run out of stack on 200000 open brackets. The
// body is never closed, so it is not valid JSON either, and the right end is an empty list with
// the next id untouched.
TEST(EventPage, DeepNestingIsRefusedWithoutCrashing)
{
    LogFile log;
    std::string body = "{\"events\":[";
    body += std::string(200000, '[');
    long long next = 77;
    EXPECT_TRUE(jsonparsing::getEventList(body, next).isEmpty());
    EXPECT_EQ(next, 77);
}

// Three events go in: one with a negative id, one with an unknown pair, and one good folder event
// whose target is above 32 bits. Only the last comes out, and each dropped one leaves a line of
// its own.
TEST(FirstGenerationPage, MalformedAndUnknownEventsAreDroppedWithTheirLines)
{
    LogFile log;
    unsigned long long next = 5;
    // The unique_ptr frees the vector but not the events it points to; the one kept event gets its
    // own owner further down.
    std::unique_ptr<std::vector<rawremoteevent*>> page(jsonparsing::get_events_list(
        "{\"events\":[{\"id\":-1,\"action\":\"NEW\",\"type\":\"Fichier\",\"id_cible\":1,\"id_parent\":2,"
        "\"auteur\":\"a\"},"
        "{\"id\":6,\"action\":\"FOO\",\"type\":\"bar\",\"id_cible\":1,\"id_parent\":2,\"auteur\":\"a\"},"
        "{\"id\":7,\"action\":\"NEW\",\"type\":\"Dossier\",\"id_cible\":5000000000,\"id_parent\":2,"
        "\"auteur\":"
        "\"a\"}],\"resume\":8}",
        next));
    ASSERT_NE(page, nullptr);
    // Must hold before the element is taken: a second event in the vector would have no owner.
    ASSERT_EQ(page->size(), 1u);
    std::unique_ptr<rawremoteevent> kept((*page)[0]);
    EXPECT_EQ(kept->event_id, 7u);
    EXPECT_EQ(kept->target_id, 5000000000LL);
    // The resume value is taken even though two of the three events were dropped, so bad events
    // don't hold back the chain.
    EXPECT_EQ(next, 8u);
    const std::string text = log.text();
    // The levels differ by cause: an invalid node is a DEBUG line, an unknown pair a FATAL one.
    EXPECT_TRUE(has_level(line_with(text, "[Evt] Node JSON invalide"), "DEBUG")) << text;
    EXPECT_TRUE(has_level(
        line_with(text, "[API] jsonparsing::get_node_event_infos : Event de type inconnu ->FOO / bar"),
        "FATAL"))
        << text;
}

// This reader reports an unreadable page as null, where getEventList gives an empty list.
TEST(FirstGenerationPage, UnreadablePagesAreNull)
{
    LogFile log;
    unsigned long long next = 5;
    EXPECT_EQ(jsonparsing::get_events_list("{", next), nullptr);
    EXPECT_EQ(jsonparsing::get_events_list("{\"resume\":3}", next), nullptr);
    // The second body does carry a resume of 3, but without an "events" array the page is refused
    // before the next id is changed.
    EXPECT_EQ(next, 5u);
    const std::string text = log.text();
    // One line for each of the two bodies: "{" fails in the parser, while the second parses and
    // lacks the array.
    EXPECT_TRUE(has_level(
        line_with(text, "[API] jsonparsing::get_events_list : Erreur de parsing du document JSON"), "FATAL"));
    EXPECT_TRUE(
        has_level(line_with(text, "[API] jsonparsing::get_events_list : Document JSON invalide ou imcomplet"),
                  "FATAL"));
}

// A body and the error text expected from it, "" standing for no usable text.
struct ErrorTextCase
{
    const char* name;
    const char* body;
    const char* expected;
};
API_CASE_PRINTER(ErrorTextCase)

class ErrorTextTest : public ::testing::TestWithParam<ErrorTextCase>
{
};

// The body of a failed call may be anything, such as a plain "Bad Gateway", so the reader must
// give "" rather than fail when there is no object with a string "error".
TEST_P(ErrorTextTest, ReadsTheErrorString)
{
    EXPECT_EQ(jsonparsing::get_error_msg(GetParam().body), GetParam().expected);
}

// A number under "error" is not converted to text: {"error":5} gives "" and not "5".
const ErrorTextCase error_text_cases[] = {
    {"EmptyBody", "", ""},
    {"ArrayRoot", "[\"error\"]", ""},
    {"NumberError", "{\"error\":5}", ""},
    {"NotJson", "Bad Gateway", ""},
    {"StringError", "{\"error\":\"invalid_token\"}", "invalid_token"},
};

INSTANTIATE_TEST_SUITE_P(Bodies, ErrorTextTest, ::testing::ValuesIn(error_text_cases), ruvedtest::CaseName());

// One body read by two functions: the one that reports whether it could read, and the one that
// returns the id directly.
struct LatestCase
{
    const char* name;
    const char* body;
    bool readable;
    // Must be 0 in the unreadable rows, as that is what get_last_event_id gives for them.
    long long latest;
};
API_CASE_PRINTER(LatestCase)

class LatestBodyTest : public ::testing::TestWithParam<LatestCase>
{
};

// read_last_event_id keeps "no event yet" apart from "unreadable": {"latest":0} gives true and 0,
// {} gives false. get_last_event_id returns 0 for both, so its callers can't tell them apart.
TEST_P(LatestBodyTest, ReadsTheNewestId)
{
    const LatestCase& c = GetParam();
    // No row expects -7, so it shows that a failed read leaves the output alone.
    long long latest = -7;
    EXPECT_EQ(jsonparsing::read_last_event_id(c.body, latest), c.readable);
    EXPECT_EQ(latest, c.readable ? c.latest : -7);
    EXPECT_EQ(jsonparsing::get_last_event_id(c.body), c.latest);
}

// The accepted range is 0 to 9223372036854775806, the same upper bound as for the event ids of a
// page; one more is refused, as are -3 and the string "5".
const LatestCase latest_cases[] = {
    {"QuietAccountZero", "{\"latest\":0}", true, 0},
    {"SixtyFourBit", "{\"latest\":9000000000}", true, 9000000000LL},
    {"String", "{\"latest\":\"5\"}", false, 0},
    {"Negative", "{\"latest\":-3}", false, 0},
    {"EndOfTheRange", "{\"latest\":9223372036854775807}", false, 0},
    {"LargestTaken", "{\"latest\":9223372036854775806}", true, 9223372036854775806LL},
    {"Missing", "{}", false, 0},
    {"NotJson", "<html>", false, 0},
    {"ArrayRoot", "[5]", false, 0},
};

INSTANTIATE_TEST_SUITE_P(Bodies, LatestBodyTest, ::testing::ValuesIn(latest_cases), ruvedtest::CaseName());

} // namespace

} // namespace RUVED_UNITY_ID
