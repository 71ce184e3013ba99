// Each call's reading of the HTTP statuses, swept over every status the
// platform is known to answer, so a change in any call's reading shows here.
#include "MiscClasses/containers.h"
#include "MiscClasses/tolvaneexception.h"
#include "api/raweventlist.h"
#include "api/uploadconflict.h"
#include "http/blockrecords.h"
#include "tests/api/api_fixture.h"

#include <map>
#include <sstream>

namespace RUVED_UNITY_ID {

using namespace apitest;

namespace {

// The statuses swept; 0 is a connection cut before the answer.
const std::vector<int> swept{0,   200, 201, 202, 204, 206, 210, 302, 400, 401, 402,
                             403, 404, 409, 410, 412, 422, 423, 429, 500, 503, 507};

// What a call gave that is not a plain code.
constexpr int null_result = -1;
// Both markers are negative, so they stay apart from the statuses folder_path returns as numbers
// and from the offset codes of thrown_type.
constexpr int some_result = -2;

// One API call with its expected reading of each status. Only the exceptions go into read, and the
// rest of the sweep must give otherwise: CreateFolder lists 5 of the 22 swept statuses, so the
// other 17 must read as Other_. An entry for a status that is not in swept is never checked.
struct ReadingCase
{
    std::string name;
    // method and pattern select the request the fault is scripted on, so they have to match what
    // run really sends; otherwise the scripted status does not reach the call under test.
    std::string method;
    std::string pattern;
    // Runs once per swept status, so it has to free whatever the call hands back and reduce the
    // outcome to one int.
    std::function<int(apifunctions&)> run;
    std::map<int, int> read; // status -> result
    int otherwise;           // the result of every other status
};
API_CASE_PRINTER(ReadingCase)

class StatusReadingTest : public PlatformTest, public ::testing::WithParamInterface<ReadingCase>
{
};

// For calls that return a record with its code. Failures usually come with a null record, which
// delete accepts, so no check is needed.
template <class Record> int code_and_free(std::pair<Record*, ApiResponse> result)
{
    delete result.first;
    return result.second;
}

// The returned folder may hang below parents that came with it, so the loop climbs to the root and
// the delete starts there. A null folder skips the loop and the delete does nothing.
int folder_code(std::pair<FolderInfoCustom*, ApiResponse> result)
{
    FolderInfoCustom* top = result.first;
    while (top && top->parent)
        top = top->parent;
    delete top;
    return result.second;
}

// Looks only at whether the pointer is null; freeing the object stays with the caller.
int pointer_or(const void* result)
{
    return result ? some_result : null_result;
}

// Turns a thrown tolvaneexception into a number the tables can hold: type 15 becomes 115, the
// result both event cases expect for 402. The offset keeps a type apart from the negative markers.
// Any other exception passes through and fails the test.
int thrown_type(const std::function<int()>& run)
{
    try {
        return run();
    } catch (tolvaneexception& e) {
        return 100 + e.get_type();
    }
}

// The RawEventList temporary holds the events until the full expression ends, so pointer_or reads
// the pointer while they still exist. The call is made inside the lambda because its exceptions
// are part of the reading.
int events(apifunctions& a, bool blocking)
{
    return thrown_type([&] { return pointer_or(RawEventList(a.get_events_since(5, blocking)).get()); });
}

int file_parts(apifunctions& a)
{
    return thrown_type([&] {
        blockinterval interval;
        interval.end = 9;
        // The interval is passed by address, so it is a local of this lambda and outlives the
        // call. A throw from here leaves no list to free and is turned into a number by
        // thrown_type.
        std::list<httpchunk*>* parts = a.get_file_parts(5, {&interval}, nullptr);
        const int result = pointer_or(parts);
        if (parts)
            containers::free_chunks_list(parts);
        return result;
    });
}

int check_state(apifunctions& a)
{
    // The state is copied out before the unique_ptr frees the result. No result at all reads as
    // null_result, which is what UploadCheck expects for the statuses it does not list, 200 among
    // them.
    std::unique_ptr<filecheckresult> result(a.check_file_state("n", "0123", 3, 5, "key", nullptr));
    return result ? result->state : null_result;
}

// getFolderPath reports failures inside the string it returns, so the text has to be sorted:
// "no_connection" gives some_result, the three known codes become numbers ("404" gives 404), and
// any other text gives null_result. The FolderPath case therefore expects "no_connection" for 500.
int folder_path(apifunctions& a)
{
    const std::string path = a.getFolderPath(5);
    if (path == "no_connection")
        return some_result;
    return path == "404" || path == "403" || path == "401" ? std::stoi(path) : null_result;
}

// Custom infos carry their code inside the container, under "return_value", instead of in a pair.
int custom_code(const genericcontainer<std::string>& result)
{
    return result.get<ApiResponse>("return_value");
}

// Kept as int because the tables map int to int. The trailing underscore tells these ApiResponse
// values from the likes of del::Ok and acc::Ok in the same tables.
constexpr int Ok_ = ApiResponse::Ok, NotFound_ = ApiResponse::NotFound, Forbidden_ = ApiResponse::Forbidden,
              Locked_ = ApiResponse::Locked, Storage_ = ApiResponse::InsufficientStorage,
              Name_ = ApiResponse::InvalidName, Payment_ = ApiResponse::PaymentRequired,
              Token_ = ApiResponse::InvalidToken, NoAnswer_ = ApiResponse::NoAnswer,
              Other_ = ApiResponse::OtherError;

// Defined ahead of reading_cases in the same source, so both strings are constructed before static
// initialisation could use them.
const std::string folder = "/api/folder/{id}";
const std::string file = "/api/file/{id}";

// Builds the table, one entry per call. Readings differ between similar calls on purpose of the
// check: 402 is Payment_ for RenameFolder but falls to Other_ for MoveFolder, and a 404 counts as
// Ok_ for DeleteFolder. Keep such entries separate, since merging them would hide a change in one
// call.
std::vector<ReadingCase> reading_cases()
{
    using a = apifunctions;
    namespace del = deletefilereturntype;
    namespace acc = accountreturntype;
    namespace lk = lockreturntype;
    namespace chk = filecheckstate;
    // Both file deletions read the statuses alike.
    const std::map<int, int> deletion_read = {{200, del::Ok},
                                              {204, del::Ok},
                                              {404, del::NotFound},
                                              {409, del::Conflicted},
                                              {402, del::PaymentRequired},
                                              {403, del::PermissionDenied},
                                              {401, del::InvalidAccount}};
    // Fields follow the member order of ReadingCase. The scripted answers are given a status and
    // nothing else, so calls that need a record, such as CreateFolder, expect otherwise even for
    // 200 and 201, while calls such as IsChildOf list 200 as Ok_.
    return {
        {"CreateFolder",
         "POST",
         "/api/folder",
         [](a& x) { return folder_code(x.create_folder("n", 5, false)); },
         {{403, Forbidden_}, {507, Storage_}, {422, Name_}, {402, Payment_}, {401, Token_}},
         Other_},
        {"RenameFolder",
         "PUT",
         folder,
         [](a& x) { return folder_code(x.rename_folder(5, "n")); },
         {{404, NotFound_}, {403, Forbidden_}, {401, Token_}, {402, Payment_}, {0, NoAnswer_}},
         Other_},
        {"MoveFolder",
         "PUT",
         folder,
         [](a& x) { return folder_code(x.moveFolder(5, 6)); },
         {{404, NotFound_}, {403, Forbidden_}},
         Other_},
        {"DeleteFolder",
         "DELETE",
         folder,
         [](a& x) { return x.delete_folder(5); },
         {{200, Ok_}, {204, Ok_}, {404, Ok_}, {402, Payment_}, {403, Forbidden_}, {401, Token_}},
         Other_},
        {"FolderParentId",
         "GET",
         folder,
         [](a& x) { return x.get_folder_parent_id(5).second; },
         {{404, NotFound_}, {403, Forbidden_}},
         Other_},
        {"ElementPath",
         "GET",
         "/api/objectpath",
         [](a& x) { return x.get_element_path(5, 6, true).second; },
         {{200, NotFound_}, {401, Token_}, {404, NotFound_}, {403, Forbidden_}},
         Other_},
        {"FolderPath",
         "GET",
         folder,
         folder_path,
         {{404, 404}, {403, 403}, {401, 401}, {200, null_result}},
         some_result},
        {"IsChildOf",
         "GET",
         "/api/ischildof",
         [](a& x) { return x.is_child_of(5, 6); },
         {{200, Ok_}, {404, NotFound_}, {403, Forbidden_}},
         Other_},
        {"CreateEmptyFile",
         "POST",
         "/api/file",
         [](a& x) { return code_and_free(x.create_empty_file("n", 5, "0123")); },
         {{403, Forbidden_}, {423, Locked_}, {507, Storage_}, {422, Name_}},
         Other_},
        {"CustomFolderInfos",
         "GET",
         folder,
         [](a& x) { return custom_code(x.get_custom_folder_infos(5, 0, {"id"})); },
         {{404, NotFound_}, {403, Forbidden_}},
         Other_},
        {"CustomFileInfos",
         "GET",
         file,
         [](a& x) { return custom_code(x.get_custom_file_infos(5, false, {"id"})); },
         {{404, NotFound_}, {403, Forbidden_}},
         Other_},
        {"EventPage",
         "GET",
         "/api/sync/event/{id}/non-blocking",
         [](a& x) { return events(x, false); },
         {{402, 115}},
         null_result},
        {"EventLongPoll",
         "GET",
         "/api/sync/event/{id}",
         [](a& x) { return events(x, true); },
         {{0, 101}, {503, 102}, {401, 103}, {402, 115}},
         null_result},
        {"FileParts", "GET", "/api/file/{id}/download", file_parts, {{403, 106}, {409, 119}}, null_result},
        {"CodeGrant",
         "POST",
         "/oauth2/token",
         [](a& x) {
             // Both strings are there for the call to fill; the test reads only the returned code.
             QString access, refresh;
             return x.oauthConnect("code", "verifier", access, refresh);
         },
         {{401, 1}, {402, 3}, {410, 2}},
         5},
        {"RefreshGrant",
         "POST",
         "/oauth2/token",
         [](a& x) {
             // The refresh token goes in non-empty here, while the code grant passes two empty
             // strings. The readings differ too: 400 gives 1 here but 5 there.
             QString access, refresh = "r";
             return x.refreshTokens(access, refresh);
         },
         {{400, 1}, {401, 1}, {402, 3}, {410, 2}},
         5},
        {"PasswordSignIn",
         "POST",
         "/api/auth",
         [](a& x) { return x.authenticate("", "alice", "pw"); },
         {{410, 2}, {402, 3}, {401, 1}},
         5},
        {"AccountRead",
         "GET",
         "/api/account",
         [](a& x) {
             // The code is compared with accountreturntype values, not ApiResponse ones, and the
             // record is freed before the code is returned.
             const auto result = x.get_account_infos();
             delete result.first;
             return static_cast<int>(result.second);
         },
         {{400, acc::InvalidToken},
          {401, acc::InvalidToken},
          {402, acc::PaymentRequired},
          {403, acc::InvalidToken},
          {503, acc::Unavailable},
          {302, acc::PlatformDeleted},
          {0, acc::NoAnswer}},
         acc::OtherError},
        {"Ping",
         "HEAD",
         "/api/account",
         [](a& x) { return x.ping(); },
         {{200, acc::Ok},
          {401, acc::InvalidToken},
          {403, acc::InvalidToken},
          {402, acc::PaymentRequired},
          {503, acc::Unavailable},
          {0, acc::NoAnswer}},
         acc::OtherError},
        {"DeleteFile", "DELETE", file, [](a& x) { return x.delete_file(5); }, deletion_read, del::Unknown},
        {"DeleteFileByPath", "DELETE", "/api/path",
         [](a& x) { return x.delete_file_by_path(5, "a.txt", "h"); }, deletion_read, del::Unknown},
        {"FileRecord",
         "GET",
         file,
         [](a& x) { return code_and_free(x.get_file_infos(5, false)); },
         {{404, NotFound_}, {403, Forbidden_}, {401, Token_}, {0, NoAnswer_}},
         Other_},
        {"FileRecordByText",
         "GET",
         file,
         [](a& x) { return code_and_free(x.getFileInfos("5")); },
         {{404, NotFound_}, {403, Forbidden_}, {401, Token_}, {0, NoAnswer_}},
         Other_},
        {"FileByPath",
         "GET",
         "/api/path",
         [](a& x) { return code_and_free(x.get_file_by_path(5, "a.txt")); },
         {{404, NotFound_}, {403, Forbidden_}, {402, Payment_}},
         Other_},
        {"FileVersions",
         "GET",
         "/api/file/{id}/versions",
         [](a& x) {
             const auto result = x.get_file_versions(5);
             // The pair is the other way round here, code first and list second. The list may be
             // null, so the loop is guarded; the versions are freed one by one before the list
             // that holds them.
             if (result.second)
                 for (FileInfoCustom* version : *result.second)
                     delete version;
             delete result.second;
             return static_cast<int>(result.first);
         },
         {{403, Forbidden_}, {404, NotFound_}},
         Other_},
        {"FileParentId",
         "GET",
         file,
         [](a& x) { return x.get_file_parent_id(5).second; },
         {{404, NotFound_}, {403, Forbidden_}},
         Other_},
        {"UploadCheck",
         "POST",
         "/api/sync/check",
         check_state,
         {{404, chk::Absent},
          {403, chk::Forbidden},
          {423, chk::Locked},
          {507, chk::InsufficientStorage},
          {422, chk::InvalidName}},
         null_result},
        {"LockFile",
         "PUT",
         "/api/lock/{id}",
         [](a& x) { return x.lock_file(5); },
         {{200, lk::Locked}, {403, lk::Forbidden}, {402, lk::PaymentRequired}, {423, lk::AlreadyLocked}},
         lk::Failed},
        {"FolderListing",
         "GET",
         folder,
         [](a& x) { return folder_code(x.get_folder_infos(5, 0, apifunctions::Minimal)); },
         {{404, NotFound_}, {403, Forbidden_}, {402, Payment_}, {401, Token_}, {507, Storage_}},
         Other_},
        {"CanAccessFolder",
         "HEAD",
         folder,
         [](a& x) { return x.canAccessFolder(5); },
         {{200, Ok_}, {401, Token_}, {402, Payment_}, {403, Forbidden_}, {404, NotFound_}, {507, Storage_}},
         Other_},
    };
}

} // namespace

// Scripts each status in turn on the case's request, runs the call and compares the int it gives
// with the table. One api object serves the whole sweep.
TEST_P(StatusReadingTest, EveryStatusGivesTheCallsResult)
{
    const ReadingCase& c = GetParam();
    // Mismatches are gathered instead of asserted one at a time, so a single failure shows every
    // status whose reading changed.
    std::ostringstream differences;
    for (const int status : swept) {
        // The previous status was scripted to answer always, so it has to be removed before the
        // next one is set.
        platform.clear_faults();
        if (status == 0)
            platform.script_always(c.method, c.pattern, FaultStep::cut(5));
        else
            platform.script_always(c.method, c.pattern, FaultStep::answer(status));
        // For DeleteFolder, 404 is found in read and expects Ok_, while 500 is not found and
        // expects otherwise, Other_.
        const auto listed = c.read.find(status);
        const int expected = listed == c.read.end() ? c.otherwise : listed->second;
        const int got = c.run(*api);
        if (got != expected)
            differences << " " << status << ": " << got << " (expected " << expected << ")";
    }
    EXPECT_EQ(differences.str(), "");
}

// Each entry of reading_cases becomes a test of its own, so covering another call takes only a new
// entry there.
INSTANTIATE_TEST_SUITE_P(Calls, StatusReadingTest, ::testing::ValuesIn(reading_cases()), API_CASE_NAMES);

} // namespace RUVED_UNITY_ID
