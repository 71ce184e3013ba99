// The local platform as a tool: its state survives a restart in its data
// folder, its account root is the user's private space, and ids in request
// bodies are taken as numbers or strings, as the platform's own API does.
#include "storage/databasesynchronisation.h"
#include "storage/userconfig.h"
#include "tests/api/api_fixture.h"
#include "tests/api/platform_process.h"
#include "tests/support/case_name.h"
#include "tools/localplatform/platform_state.h"

#include <QProcess>
#include <QSharedPointer>
#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

using namespace apitest;

namespace {

// The id of the JSON answer of a created entry.
std::uint64_t id_in(const http_response& answer)
{
    // The opening quote in the pattern keeps "parent_id": from matching. The pattern is 5
    // characters long, so the number starts at at + 5 and stoull stops at the first character that
    // is not a digit: {"id":42,"name":"x"} gives 42. An answer without an id gives 0, while an id
    // written as a string would make stoull throw.
    const std::string::size_type at = answer.body.find("\"id\":");
    return at == std::string::npos ? 0 : std::stoull(answer.body.substr(at + 5));
}

} // namespace

// The first process creates a folder and a file, uploads contents and stops; the second starts on
// the same folder and must show the same account, token, contents and version, and go on from the
// same event number. The values to compare are declared outside the block because they outlive the
// first process.
TEST(LocalPlatformProgram, KeepsItsAccountTreeContentsAndEventNumbersAcrossARestart)
{
    FakeHome home;
    configurationmanager::get_instance()->setUsername("demo");
    TempDir data;
    std::string token;
    std::uint64_t file = 0;
    long long last_event = 0;
    std::string account_line;
    {
        PlatformProcess first(data.path());
        ASSERT_NE(first.port(), 0u);
        // Compared later without its last character, since the second start may continue the line
        // from there with its own notice.
        account_line = first.account_line();
        apifunctions api(false, "127.0.0.1", first.port());
        ASSERT_EQ(api.authenticate("", "demo", "demo"), 0);
        token = api.get_token();
        const auto folder =
            send_json(api, "/api/folder", http_client::POST, "{\"name\":\"Docs\",\"parent_id\":\"0\"}");
        ASSERT_EQ(folder->http_code, 201u) << folder->body;
        const auto created = send_json(
            api, "/api/file", http_client::POST,
            "{\"name\":\"a.txt\",\"hash\":\"0\",\"parent_id\":" + std::to_string(id_in(*folder)) + "}");
        ASSERT_EQ(created->http_code, 201u) << created->body;
        file = id_in(*created);
        ASSERT_EQ(
            send_json(api, "/api/file/" + std::to_string(file) + "/upload", http_client::PUT, "contenu\n")
                ->http_code,
            200u);
        // Read after the last change and before the stop, so it is the number the second process
        // has to start from.
        last_event = api.get_actual_event_id();
        // The stop has to finish with exit code 0 before the second process opens the same data
        // folder.
        EXPECT_EQ(first.stop(), 0);
    }
    PlatformProcess second(data.path());
    ASSERT_NE(second.port(), 0u);
    // The same account and root; told it goes on.
    EXPECT_EQ(second.account_line().substr(0, account_line.size() - 1),
              account_line.substr(0, account_line.size() - 1));
    EXPECT_NE(second.account_line().find("resumed from the data folder"), std::string::npos);
    apifunctions api(false, "127.0.0.1", second.port());
    api.set_token(token); // tokens handed out before the stop still sign in
    const auto read = api.get_account_infos();
    // get_account_infos returns a raw pointer, and the caller takes ownership before any assertion
    // can leave the test.
    std::unique_ptr<accountinfos> account(read.first);
    ASSERT_EQ(read.second, accountreturntype::Ok);
    EXPECT_EQ(account->login, "demo");
    const auto content = send_json(api, "/api/file/" + std::to_string(file) + "/download", http_client::GET);
    EXPECT_EQ(content->http_code, 200u);
    EXPECT_EQ(content->body, "contenu\n");
    const auto versions = send_json(api, "/api/file/" + std::to_string(file) + "/versions", http_client::GET);
    EXPECT_NE(versions->body.find(md5_hex("contenu\n")), std::string::npos) << versions->body;
    // Checked before the second process changes anything: neither the restart nor the reads above
    // may add an event.
    EXPECT_EQ(api.get_actual_event_id(), last_event);
    ASSERT_EQ(
        send_json(api, "/api/folder", http_client::POST, "{\"name\":\"More\",\"parent_id\":0}")->http_code,
        201u);
    // Creating one folder adds exactly one event, so a counter restarted from zero or skipping
    // ahead would show here.
    EXPECT_EQ(api.get_actual_event_id(), last_event + 1) << "event numbers continue";
    EXPECT_EQ(second.stop(), 0);
}

TEST(LocalPlatformProgram, AnUnreadableStateFileIsRefusedAndKept)
{
    TempDir data;
    // JSON cut off inside the accounts array, so it cannot be parsed whole.
    write_file(data.child("state.json"), "{\"format\":1,\"accounts\":[");
    QProcess program;
    program.start(RUVED_LOCALPLATFORM_PATH, {"--port", "0", "--data", QString::fromStdString(data.path())});
    // The program must end by itself. If it ignored the bad file and began to serve, this wait
    // would run out after 10 seconds and fail the test.
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 2);
    EXPECT_NE(program.readAllStandardError().toStdString().find("unreadable state file"), std::string::npos);
    // The same bytes as written above: the program must not replace a file it could not read with
    // a fresh state, which would lose whatever could still be recovered from it.
    EXPECT_EQ(read_file(data.child("state.json")), "{\"format\":1,\"accounts\":[");
}

// Looks at the account root from both sides, as an entry in the list of spaces and as a folder in
// the tree at the top, then tries to rename, move and delete it. Each of the three must be
// answered 403.
TEST(LocalPlatformProgram, TheAccountRootIsThePrivateSpaceAndKeepsItsNameAndPlace)
{
    FakeHome home;
    TempDir data;
    PlatformProcess program(data.path());
    ASSERT_NE(program.port(), 0u);
    apifunctions api(false, "127.0.0.1", program.port());
    ASSERT_EQ(api.authenticate("", "demo", "demo"), 0);
    const auto read = api.get_account_infos();
    std::unique_ptr<accountinfos> account(read.first);
    ASSERT_EQ(read.second, accountreturntype::Ok);
    databasesynchronisation::dispose(); // opened in an earlier test's home
    userconfig owner;
    owner.accountid = account->id;
    owner.username = "demo";
    ASSERT_TRUE(databasesynchronisation::get_instance()->set_config(&owner));
    // Exactly one root is expected, and front() on the next line needs at least one.
    ASSERT_EQ(account->roots.size(), 1u);
    const long long root = account->roots.front();

    QList<QSharedPointer<FolderInfoCustom>> spaces;
    ASSERT_TRUE(api.getRoots(spaces));
    ASSERT_FALSE(spaces.isEmpty());
    EXPECT_EQ(spaces.front()->id, root) << "listed as the private space";
    const auto top = api.get_folder_infos(0, 1, apifunctions::Minimal);
    std::unique_ptr<FolderInfoCustom> tree(top.first);
    ASSERT_NE(tree, nullptr);
    const FolderInfoCustom* placed = find_folder(tree.get(), root);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->parent_id, ROOT) << "at the top, not in the company space";

    const std::string path = "/api/folder/" + std::to_string(root);
    EXPECT_EQ(send_json(api, path, http_client::PUT, "{\"name\":\"other\"}")->http_code, 403u);
    // A real folder to move the root into, so that the 403 below is about the root and not about a
    // missing destination.
    const auto folder =
        send_json(api, "/api/folder", http_client::POST, "{\"name\":\"Box\",\"parent_id\":0}");
    EXPECT_EQ(send_json(api, path, http_client::PUT, "{\"parent_id\":" + std::to_string(id_in(*folder)) + "}")
                  ->http_code,
              403u);
    EXPECT_EQ(send_json(api, path, http_client::DELETE)->http_code, 403u);
    EXPECT_EQ(find_folder(tree.get(), root)->name, "demo");
    // Closes the shared instance again, so that it does not stay open on this test's home after
    // FakeHome is gone.
    databasesynchronisation::dispose();
}

namespace {

struct IdFormCase
{
    std::string name;
    // BOX, with or without quotes, stands for the id of a folder that exists only once the test
    // runs; other texts go into the body unchanged.
    std::string parent; // as written in the JSON body
    // Expected status of the creation; a move that succeeds answers 200 where a creation answers
    // 201.
    unsigned int status;
};
API_CASE_PRINTER(IdFormCase)

class ParentIdForms : public PlatformTest, public ::testing::WithParamInterface<IdFormCase>
{
};

} // namespace

// Sends the same parent text through both requests that accept one, creating a folder and moving a
// folder, so the two cannot differ in the forms they take.
TEST_P(ParentIdForms, NewFoldersAndMovesTakeTheParentAsNumberOrString)
{
    const IdFormCase& c = GetParam();
    const std::string root = std::to_string(account.roots.front());
    const auto box =
        send_json(*api, "/api/folder", http_client::POST, "{\"name\":\"Box\",\"parent_id\":" + root + "}");
    ASSERT_EQ(box->http_code, 201u);
    // If Box got id 12, BOX becomes 12 and "BOX" becomes "12", quotes included; -4 stays -4.
    const std::string parent = c.parent == "BOX"       ? std::to_string(id_in(*box))
                               : c.parent == "\"BOX\"" ? "\"" + std::to_string(id_in(*box)) + "\""
                                                       : c.parent;
    const auto made =
        send_json(*api, "/api/folder", http_client::POST, "{\"name\":\"New\",\"parent_id\":" + parent + "}");
    EXPECT_EQ(made->http_code, c.status) << made->body;
    // Created under the root with a valid parent, so only the form of the new parent decides how
    // the move ends.
    const auto other =
        send_json(*api, "/api/folder", http_client::POST, "{\"name\":\"Other\",\"parent_id\":" + root + "}");
    const auto moved = send_json(*api, "/api/folder/" + std::to_string(id_in(*other)), http_client::PUT,
                                 "{\"parent_id\":" + parent + "}");
    // Maps the creation's status to the move's: 201 becomes 200, and 400 stays 400.
    EXPECT_EQ(moved->http_code, c.status == 201u ? 200u : c.status) << moved->body;
}

INSTANTIATE_TEST_SUITE_P(Table, ParentIdForms,
                         ::testing::Values(IdFormCase{"Number", "BOX", 201u},
                                           IdFormCase{"String", "\"BOX\"", 201u},
                                           IdFormCase{"Letters", "\"12a\"", 400u},
                                           IdFormCase{"Negative", "-4", 400u},
                                           IdFormCase{"Boolean", "true", 400u}),
                         API_CASE_NAMES);

// Saves a platform with one of each kind of state and loads it into a second one. The ids and the
// refresh token are kept outside the block to look the same things up again.
TEST(LocalPlatformState, LocksRightsQuotasAndVersionsComeBack)
{
    TempDir data;
    const std::string file = platform_state::file_of(data.path());
    std::uint64_t doc = 0;
    std::uint64_t box = 0;
    std::string refresh;
    {
        FakePlatform::Options options;
        options.tls = false;
        options.data_dir = data.path();
        FakePlatform platform(options);
        FakeAccount wanted;
        wanted.login = "bob";
        const FakeAccount bob = platform.add_account(wanted);
        box = platform.tree().add_folder(bob.roots.front(), "Box", bob.id);
        doc = platform.tree().add_file(box, "doc.txt", "v1", bob.id);
        // Adds a second version rather than replacing the first, which gives the two versions
        // counted after the load.
        ASSERT_TRUE(platform.tree().write_file(doc, "v2", bob.id));
        ASSERT_TRUE(platform.tree().lock(doc, NodeLock{"7", "Other", true, false}, "7"));
        NodeRights reader;
        reader.write = false;
        ASSERT_TRUE(platform.tree().set_rights(box, "7", reader, bob.id));
        ASSERT_TRUE(platform.tree().set_quota(box, 1000));
        // Issued before the save, because only what exists at that moment can be in the file.
        refresh = platform.accounts().issue_refresh_token(bob.id);
        ASSERT_TRUE(platform_state::save(platform, file));
    }
    FakePlatform::Options options;
    options.tls = false;
    options.data_dir = data.path();
    FakePlatform platform(options);
    std::string why;
    ASSERT_TRUE(platform_state::load(platform, file, why)) << why;
    const std::optional<PlatformNode> node = platform.tree().node(doc);
    ASSERT_TRUE(node);
    ASSERT_EQ(node->versions.size(), 2u);
    EXPECT_EQ(node->md5(), md5_hex("v2"));
    // Versions are numbered from 1, so 1 is the older text while md5() above describes the latest.
    EXPECT_EQ(platform.tree().content(doc, 1), std::optional<std::string>("v1"));
    ASSERT_TRUE(node->lock);
    EXPECT_EQ(node->lock->owner, "Other");
    EXPECT_FALSE(platform.tree().rights_of(box, "7").write);
    EXPECT_EQ(platform.tree().node(box)->quota, std::optional<std::uint64_t>(1000));
    // A non-empty result means that the restored platform accepted the token.
    EXPECT_FALSE(platform.accounts().use_refresh_token(refresh).empty());
    EXPECT_EQ(platform.events().latest() + 1, platform.events().next_id());
    // doc was the last node added before the save, so a new id above it cannot collide with a
    // restored one.
    EXPECT_GT(platform.tree().add_folder(box, "New", "7"), doc) << "new ids after the restored ones";
}

} // namespace RUVED_UNITY_ID
