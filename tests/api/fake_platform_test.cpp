// The fake platform itself: what every later test of the client relies on.
#include "http/httpmethods.h"
#include "tests/api/api_fixture.h"

#include <QProcess>
#include <boost/filesystem.hpp>
#include <chrono>
#include <climits>
#include <thread>
#include <unistd.h>

namespace RUVED_UNITY_ID {

using namespace apitest;

namespace {

// Sends one request as JSON through the client's own HTTP layer and takes ownership of the raw
// response, so a test can drop the result within a single expression without a leak.
std::unique_ptr<http_response> send(apifunctions& api, const std::string& path,
                                    http_client::method_type method, const std::string& body = "",
                                    const std::list<std::string>* extra = nullptr)
{
    return std::unique_ptr<http_response>(
        api.get_api_client().request(path, method, extra, body, nullptr, basic_http_client::JSON));
}

std::string version_of(const http_response& response)
{
    std::string value;
    return httpmethods::get_header(response.headers, "X-Brindlecove-Version", &value) ? value : "<none>";
}

// One request and the status it must get. The rows differ in how the platform comes to its answer,
// not in what the answer contains.
struct AnswerKindCase
{
    std::string name;
    http_client::method_type method;
    std::string path;
    bool with_token;
    unsigned int status;
};
API_CASE_PRINTER(AnswerKindCase)

class VersionHeaderTest : public PlatformTest, public ::testing::WithParamInterface<AnswerKindCase>
{
};

} // namespace

TEST_P(VersionHeaderTest, OnEveryAnswer)
{
    const AnswerKindCase& c = GetParam();
    // The fixture's client already holds a valid token, so a case without one has to clear it.
    if (!c.with_token)
        api->set_token("");
    platform.set_version("7.4.2");
    std::unique_ptr<http_response> answer = send(*api, c.path, c.method);
    EXPECT_EQ(answer->http_code, c.status);
    EXPECT_EQ(version_of(*answer), "7.4.2");
    // The version is changed between two requests to the same platform, so it must be read for
    // each answer and not fixed when the platform starts.
    platform.set_version("8.0.0-beta.1");
    answer = send(*api, c.path, c.method);
    EXPECT_EQ(version_of(*answer), "8.0.0-beta.1");
    // Without a version the header is left out altogether, and the status must not change because
    // of it.
    platform.set_version(std::nullopt);
    answer = send(*api, c.path, c.method);
    EXPECT_EQ(answer->http_code, c.status);
    EXPECT_EQ(version_of(*answer), "<none>");
}

// Success, the sign-in form, a refused token, an unknown path, a wrong method and a bad form may
// each be answered from a different place; a header added in only some of them fails the others.
INSTANTIATE_TEST_SUITE_P(
    Answers, VersionHeaderTest,
    ::testing::Values(
        AnswerKindCase{"Get200", http_client::GET, "/api/account", true, 200},
        AnswerKindCase{"Head200", http_client::HEAD, "/api/account?_query=account.id", true, 200},
        AnswerKindCase{
            "AuthorisationForm401", http_client::GET,
            "/oauth2/authorize?response_type=code&client_id=" + runtimecontext::default_oauth_client_id() +
                "&redirect_uri=x%3A%2F%2Fy&code_challenge=abc&code_challenge_method=S256",
            true, 401},
        AnswerKindCase{"NoToken401", http_client::GET, "/api/account", false, 401},
        AnswerKindCase{"UnknownPath404", http_client::GET, "/api/nothing/here", true, 404},
        AnswerKindCase{"OtherMethod405", http_client::PUT, "/api/account", true, 405},
        AnswerKindCase{"BadForm400", http_client::POST, "/api/auth", false, 400}),
    API_CASE_NAMES);

TEST_F(PlatformTest, TokenCheckedOnEveryApiRoute)
{
    // Four routes with two bearers make eight requests, and each must get 401: an empty token and
    // a made-up one are refused alike.
    const std::vector<std::pair<http_client::method_type, std::string>> guarded{
        {http_client::GET, "/api/account"},
        {http_client::HEAD, "/api/account"},
        {http_client::GET, "/api/lang"},
        {http_client::DELETE, "/api/auth"}};
    for (const std::string& bearer : {std::string(), std::string("at-forged")}) {
        api->set_token(bearer);
        for (const auto& route : guarded)
            EXPECT_EQ(send(*api, route.second, route.first)->http_code, 401u)
                << route.second << " " << bearer;
    }
    // The guard depends on the method as well as the path: DELETE on /api/auth is refused above
    // for want of a token, while POST on the same path is how a client gets one.
    api->set_token("");
    EXPECT_EQ(send(*api, "/api/publicconfig", http_client::GET)->http_code, 200u) << "read before sign-in";
    EXPECT_EQ(
        send(*api, "/api/auth", http_client::POST, "{\"user\":\"alice\",\"password\":\"x\"}")->http_code,
        401u)
        << "password sign-in answers for itself";
}

TEST_F(PlatformTest, StatusSequenceThenNormal)
{
    // Faults are queued per method and route. The HEAD in between gets its normal 200 and uses up
    // none of the three, so the next GET still finds the 500.
    platform.script_statuses("GET", "/api/account", {503, 500, 401});
    EXPECT_EQ(send(*api, "/api/account", http_client::GET)->http_code, 503u);
    EXPECT_EQ(send(*api, "/api/account", http_client::HEAD)->http_code, 200u) << "HEAD has faults of its own";
    EXPECT_EQ(send(*api, "/api/account", http_client::GET)->http_code, 500u);
    EXPECT_EQ(send(*api, "/api/account", http_client::GET)->http_code, 401u);
    EXPECT_EQ(send(*api, "/api/account", http_client::GET)->http_code, 200u);
    // This answer is not used up by being served; it stays until clear_faults.
    platform.script_always("GET", "/api/account", FaultStep::answer(507));
    EXPECT_EQ(send(*api, "/api/account", http_client::GET)->http_code, 507u);
    EXPECT_EQ(send(*api, "/api/account", http_client::GET)->http_code, 507u);
    platform.clear_faults();
    EXPECT_EQ(send(*api, "/api/account", http_client::GET)->http_code, 200u);
}

TEST_F(PlatformTest, DelayedAnswer)
{
    platform.script("GET", "/api/account", {FaultStep::delayed(400)});
    // Only a lower bound is checked, since a busy machine can make the answer later but never
    // earlier. The steady clock is not moved by changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<http_response> answer = send(*api, "/api/account", http_client::GET);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(answer->http_code, 200u);
    EXPECT_GE(elapsed, std::chrono::milliseconds(400));
}

// A benchmark reads the fake's own work from handling_time: a long poll's
// wait for events is the client's pace, not that work.
TEST_F(PlatformTest, LongPollWaitIsCountedApartFromComposingTime)
{
    const std::chrono::milliseconds hold(500);
    platform.events().set_poll_hold(hold);
    // An id one past the newest has no event yet, so the poll waits out the full 500 ms and then
    // answers with an empty list.
    const std::string next = std::to_string(platform.events().latest() + 1);
    // Both counters run from the start of the platform, so only their growth over this one request
    // is compared.
    const auto composed_before = platform.handling_time();
    const auto waited_before = platform.waiting_time();
    const std::unique_ptr<http_response> answer = send(*api, "/api/sync/event/" + next, http_client::GET);
    EXPECT_EQ(answer->http_code, 200u);
    EXPECT_EQ(answer->body, "{\"events\":[]}");
    const auto waited = platform.waiting_time() - waited_before;
    EXPECT_GE(waited, hold);
    // If the wait were counted as composing time as well, this difference would be at least the
    // 500 ms of the hold and the check would fail.
    EXPECT_LT(platform.handling_time() - composed_before, hold);
}

// A platform that stops ends the long polls it holds, so its stop does not
// wait their hold out.
TEST_F(PlatformTest, StopAnswersTheLongPollsHeld)
{
    // The hold is far longer than a test may run, so the poll can only end in time because the
    // platform is stopped.
    platform.events().set_poll_hold(std::chrono::hours(1));
    const std::string next = std::to_string(platform.events().latest() + 1);
    std::unique_ptr<http_response> answer;
    std::thread poll([&] { answer = send(*api, "/api/sync/event/" + next, http_client::GET); });
    // Asked and held: recorded as it arrives.
    while (platform.requests_to("/api/sync/event/" + next).empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Without that, the stop and the poll would wait for the hour.
    platform.stop();
    // The poll's thread writes answer, so it may be read only after this join.
    poll.join();
    EXPECT_TRUE(answer);
}

TEST_F(PlatformTest, ConnectionCutAfterSomeBytes)
{
    const std::string whole = send(*api, "/api/account", http_client::GET)->body;
    // The cut below falls about 10 bytes into the body; a body of more than 40 bytes makes sure
    // that something is missing.
    ASSERT_GT(whole.size(), 40u);
    // The head of the answer is a few hundred bytes; cut inside the body.
    std::unique_ptr<http_response> full = send(*api, "/api/account", http_client::HEAD);
    // The size of what the client keeps from a HEAD answer is taken as the length of the head. A
    // cut counts bytes from the start of the whole answer, so head + 10 lets the head through and
    // about 10 bytes of the body.
    const long long head = static_cast<long long>(full->body.size());
    platform.script("GET", "/api/account", {FaultStep::cut(head + 10)});
    std::unique_ptr<http_response> cut = send(*api, "/api/account", http_client::GET);
    // The result is that of the transfer, apart from the HTTP status: the status line did arrive,
    // so http_code alone would not show the cut.
    EXPECT_NE(cut->result, 0u) << "the transfer did not complete";
    EXPECT_LT(cut->body.size(), whole.size());
    EXPECT_EQ(send(*api, "/api/account", http_client::GET)->body, whole) << "the next request is whole";
}

TEST_F(PlatformTest, MalformedBodyWithTheRouteStatus)
{
    // Only the body is replaced. The status stays the one the route gives by itself, so a client
    // can't tell from the code that the JSON is broken.
    platform.script("GET", "/api/account", {FaultStep::malformed("{\"id\":")});
    std::unique_ptr<http_response> answer = send(*api, "/api/account", http_client::GET);
    EXPECT_EQ(answer->http_code, 200u);
    EXPECT_EQ(answer->body, "{\"id\":");
}

TEST_F(PlatformTest, RequestLogKeepsMethodTargetHeadersInOrderAndBody)
{
    const std::list<std::string> extra{"X-First: 1", "X-Second: 2"};
    send(*api, "/api/auth?x=1", http_client::POST, "{\"user\":\"u\",\"password\":\"p\"}", &extra);
    const RecordedRequest request = platform.requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/auth?x=1");
    EXPECT_EQ(request.body, "{\"user\":\"u\",\"password\":\"p\"}");
    // Headers that the HTTP library adds by itself would tie the test to its version, so only the
    // X- lines and Authorization are kept, in the order they arrived.
    std::vector<std::string> ordered;
    for (const std::string& line : request.header_lines)
        if (line.rfind("X-", 0) == 0 || line.rfind("Authorization", 0) == 0)
            ordered.push_back(line);
    // The account header comes first, then the caller's extra headers in the order of the list,
    // and the token last.
    EXPECT_EQ(ordered,
              (std::vector<std::string>{"X-Tolvane-Account: alice (" + host_name() + ")", "X-First: 1",
                                        "X-Second: 2", "Authorization: Bearer " + token}));
    // The query does not keep the request from being counted under its path.
    EXPECT_EQ(platform.requests_to("/api/auth").size(), 1u);
}

TEST_F(PlatformTest, TreeChangesAppendEventsWithGrowingIds)
{
    PlatformTree& tree = platform.tree();
    const std::uint64_t root = account.roots.front();
    const std::uint64_t before = platform.events().latest();
    // Node ids are pushed past 32 bits: 4294967296 + 5 gives 4294967301 for the folder and
    // 4294967302 for the file.
    tree.set_next_id(4294967296ull + 5);
    const std::uint64_t docs = tree.add_folder(root, "Docs", account.id);
    const std::uint64_t file = tree.add_file(docs, "a.txt", "hello", account.id);
    EXPECT_EQ(docs, 4294967301ull);
    EXPECT_EQ(file, 4294967302ull);
    // A refused addition returns 0, which is therefore not the id of any node, and appends no
    // event, as the list of kinds below shows.
    EXPECT_EQ(tree.add_file(docs, "a.txt", "again", account.id), 0u) << "names are unique in a folder";
    ASSERT_TRUE(tree.write_file(file, "hello, world", account.id));
    ASSERT_TRUE(tree.rename(file, "b.txt", account.id));
    const std::uint64_t other = tree.add_folder(root, "Other", account.id);
    // The file leaves Docs before Docs is removed further down, so it survives the removal and its
    // final state can still be read.
    ASSERT_TRUE(tree.move(file, other, account.id));
    EXPECT_FALSE(tree.move(docs, docs, account.id)) << "never into itself";
    ASSERT_TRUE(tree.lock(file, NodeLock{account.id, "Alice", true, false}, account.id));
    EXPECT_FALSE(tree.lock(file, NodeLock{}, account.id)) << "already locked";
    ASSERT_TRUE(tree.unlock(file, account.id));
    ASSERT_TRUE(
        tree.set_rights(other, "2002", NodeRights{true, true, false, false, false, false}, account.id));
    ASSERT_TRUE(tree.remove(docs, account.id));

    // The start id is inclusive, so before + 1 is the first event of this test and events logged
    // earlier stay out of the list.
    const std::vector<PlatformEvent> events = platform.events().since(before + 1, 100);
    std::vector<std::string> kinds;
    for (std::size_t i = 0; i < events.size(); ++i) {
        kinds.push_back(events[i].action + " " + events[i].type);
        if (i > 0) {
            EXPECT_EQ(events[i].id, events[i - 1].id + 1);
        }
        EXPECT_EQ(events[i].author, account.id);
    }
    // Ten successful changes give ten events; the three refused calls left none. Writing, renaming
    // and moving all show as "EDIT Fichier", so the kind alone does not tell them apart.
    EXPECT_EQ(kinds, (std::vector<std::string>{"NEW Dossier", "NEW Fichier", "EDIT Fichier", "EDIT Fichier",
                                               "NEW Dossier", "EDIT Fichier", "NEW Lock", "DELETE Lock",
                                               "NEW Droit", "DELETE Dossier"}));
    EXPECT_EQ(events[1].target_id, file);
    // The event keeps the parent the file had when it was created, although the file has moved to
    // another folder since.
    EXPECT_EQ(events[1].parent_id, docs);
    EXPECT_EQ(platform.events().latest(), events.back().id);

    const std::optional<PlatformNode> moved = tree.node(file);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->parent_id, other);
    // Only new content makes a version: the first "hello" and the later write. The rename and the
    // move add none.
    EXPECT_EQ(moved->versions.size(), 2u);
    EXPECT_EQ(moved->size(), 12u);
    EXPECT_EQ(moved->md5(), "e4d7f1b4ed2e42d15898f4b27b019da4");
    // Versions are numbered from 1, and asking without a number gives the newest.
    EXPECT_EQ(tree.content(file, 1), std::optional<std::string>("hello"));
    EXPECT_EQ(tree.content(file), std::optional<std::string>("hello, world"));
    EXPECT_EQ(tree.path(file), "/alice/Other/b.txt");
    // Rights belong to one user on one node: those set for "2002" leave the account's own right to
    // write as it was.
    EXPECT_FALSE(tree.rights_of(other, "2002").write);
    EXPECT_TRUE(tree.rights_of(other, account.id).write);
    EXPECT_FALSE(tree.node(docs));
    // A content file is named after the node's id and the version, here 4294967302.2 for the
    // second one.
    EXPECT_TRUE(boost::filesystem::exists(platform.data_dir() + "/contents/" + std::to_string(file) + ".2"))
        << "contents live on disk under the data folder";
}

TEST_F(PlatformTest, FolderQuotaRefusesLargerContent)
{
    PlatformTree& tree = platform.tree();
    const std::uint64_t box = tree.add_folder(account.roots.front(), "Box", account.id);
    // The quota is 10 bytes. With 5 stored, a second file of 6 would make 11 and is refused, as is
    // growing the first file to 11.
    ASSERT_TRUE(tree.set_quota(box, 10));
    const std::uint64_t small = tree.add_file(box, "s", "12345", account.id);
    EXPECT_NE(small, 0u);
    EXPECT_EQ(tree.add_file(box, "big", "123456", account.id), 0u);
    EXPECT_FALSE(tree.write_file(small, "12345678901", account.id));
    // New content replaces the old in the sum. Added to it, 5 + 10 would make 15 and be refused;
    // the 10 bytes used show that the earlier version is not counted.
    EXPECT_TRUE(tree.write_file(small, "1234567890", account.id));
    EXPECT_EQ(tree.used_bytes(box), 10u);
}

TEST(EventLog, IdsOnlyGrow)
{
    EventLog log;
    EXPECT_EQ(log.latest(), 0u);
    // 2147483648 is one more than a signed 32-bit number can hold, so an id kept in such a type
    // would turn negative here.
    log.set_next_id(2147483648ull);
    EXPECT_EQ(log.append("NEW", "Fichier", 1, 2, "u"), 2147483648ull);
    EXPECT_EQ(log.append("DELETE", "Fichier", 1, 2, "u"), 2147483649ull);
    // Going back would hand out ids that readers have already passed, so it throws instead of
    // being ignored.
    EXPECT_THROW(log.set_next_id(5), std::logic_error);
    // The start id is inclusive: asking from the newest id returns that event.
    EXPECT_EQ(log.since(2147483649ull, 10).size(), 1u);
    // The second argument is the most events to return; two lie at or after 0, and one is given.
    EXPECT_EQ(log.since(0, 1).size(), 1u);
}

TEST(EventLog, EventsAppendedWhileHeldAreServedOnceReleased)
{
    EventLog log;
    log.append("NEW", "Dossier", 10, 1, "u");
    log.hold();
    log.append("NEW", "Fichier", 11, 10, "u");
    EXPECT_EQ(log.latest(), 2u) << "the log has the held event";
    // Asked from 1, the log shows the first event only. A held event counts in latest() but is
    // kept from readers, including one that waits, as the 1 ms wait shows.
    EXPECT_EQ(log.since(1, 10).size(), 1u);
    EXPECT_TRUE(log.since(2, 10).empty());
    EXPECT_TRUE(log.wait_since(2, 10, std::chrono::milliseconds(1)).empty());

    // A long poll waiting meanwhile is answered by the release.
    std::vector<PlatformEvent> polled;
    // It makes no difference whether the thread is already waiting when release() runs or only
    // starts afterwards: it is either woken or finds the event at once. A release that woke nobody
    // would leave it there for five minutes.
    std::thread poll([&] { polled = log.wait_since(2, 10, std::chrono::minutes(5)); });
    log.release();
    poll.join();
    ASSERT_EQ(polled.size(), 1u);
    EXPECT_EQ(polled.front().target_id, 11u);
    EXPECT_EQ(log.since(1, 10).size(), 2u);
}

namespace {

// Finds the standalone program from the place of the running test, whatever the working directory
// is. A test at build/tests/api/x has the folder build/tests/api; two levels up and down again
// gives build/tools/localplatform/localplatform.
std::string program_path()
{
    char self[PATH_MAX] = {0};
    // readlink does not end the text with a zero, so the string is built from the returned length
    // n. On failure the path is empty, and the start of the program then fails its check.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "";
    const boost::filesystem::path test_dir = boost::filesystem::path(std::string(self, n)).parent_path();
    return (test_dir.parent_path().parent_path() / "tools" / "localplatform" / "localplatform").string();
}

// Runs the standalone program and signs in to it with the client.
void sign_in_to_standalone(bool tls)
{
    // Declared before the process, so it is destroyed after it: the data folder is not deleted
    // while the program still runs, even when an ASSERT leaves early.
    TempDir data;
    QProcess program;
    // Port 0 lets the system choose a free one, so runs side by side don't collide. The space in
    // the password checks that it arrives as one argument.
    QStringList arguments{"--port",  "0",    "--data",     QString::fromStdString(data.path()),
                          "--login", "demo", "--password", "pw d"};
    if (tls)
        arguments << "--tls";
    program.start(QString::fromStdString(program_path()), arguments);
    ASSERT_TRUE(program.waitForStarted(10000));
    // The program's first line gives the port, so the client can't be set up before it has been
    // read.
    ASSERT_TRUE(program.waitForReadyRead(10000));
    const std::string line = program.readLine().toStdString();
    const std::string scheme = tls ? "https://127.0.0.1:" : "http://127.0.0.1:";
    ASSERT_EQ(line.rfind("localplatform: " + scheme, 0), 0u) << line;
    const unsigned int port = static_cast<unsigned int>(
        std::stoul(line.substr(std::string("localplatform: ").size() + scheme.size())));
    // The authority belongs to this run and is read from the data folder. It must be trusted
    // before the client connects, or the certificate would be refused.
    if (tls)
        trust_store::add_test_authority(read_file(data.child("ca.pem")));

    apifunctions api(tls, "127.0.0.1", port);
    EXPECT_EQ(api.authenticate("", "demo", "pw d"), 0);
    const auto result = api.get_account_infos();
    // Ownership is taken before the result is checked, so a failed ASSERT, which returns at once,
    // does not leak the account.
    std::unique_ptr<accountinfos> account(result.first);
    ASSERT_EQ(result.second, accountreturntype::Ok);
    EXPECT_EQ(account->login, "demo");
    ASSERT_EQ(account->roots.size(), 1u);
    EXPECT_TRUE(boost::filesystem::exists(data.child("contents"))) << "contents under the data folder";

    // On Linux this sends SIGTERM. The exit code is 0 only if the program handles the signal and
    // ends by itself.
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace

TEST(StandaloneLocalPlatform, PlainHttp)
{
    FakeHome home;
    // The name matches the --login value that sign_in_to_standalone passes to the program.
    configurationmanager::get_instance()->setUsername("demo");
    sign_in_to_standalone(false);
}

TEST(StandaloneLocalPlatform, HttpsWithThePerRunAuthority)
{
    FakeHome home;
    configurationmanager::get_instance()->setUsername("demo");
    sign_in_to_standalone(true);
}

} // namespace RUVED_UNITY_ID
