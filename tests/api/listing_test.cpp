/*
 * Checks how folder listings are asked for and read, from the query text to the finished tree.
 * Tests queue hand-written answers or statuses on the fixture's platform, call the client, then
 * compare the returned code, the tree and the requests the platform recorded. Queued answers are
 * used in order, so scripting has to come before the call it is meant for. A successful listing
 * comes back as a raw pointer, which the tests hand to a `Tree` to free. The later loader cases
 * use nested folders to show when it retries with fewer levels and when it lists a folder again.
 */
#include "api/apifolder_mapper.h"
#include "api/jsonparsing.h"
#include "tests/api/api_fixture.h"

#include <functional>
#include <memory>

namespace apitest {
namespace RUVED_UNITY_ID {
namespace {

using Tree = std::unique_ptr<FolderInfoCustom>;

// In these rows an id of 0 or below selects `/api/folders` and a positive one `/api/folder/<id>`;
// the depth goes into the query unchanged, -1 included.
struct PathCase
{
    std::string name;
    long long id;
    int depth;
    apifunctions::FolderMode mode;
    std::string expected;
};
API_CASE_PRINTER(PathCase)

const std::string mode0_files =
    "folder.files,file.id,file.guid,file.name,file.parent_id,file.size,file.hash,"
    "file.can_download,file.can_write,file.can_edit,file.can_delete,file.can_share,"
    "file.modification";
// The common start of each expected query. Owner and flags are left out because their presence
// depends on the mode and on whether the root is listed.
const std::string mode0_folder = "folder.id,folder.name,folder.parent_id,folder.can_read,folder.can_download,"
                                 "folder.can_write,folder.can_edit,folder.can_delete,folder.can_share,"
                                 "folder.folders";

class ListingPathTest : public ::testing::TestWithParam<PathCase>
{
};

TEST_P(ListingPathTest, QueryNamesTheModesFieldsInOrder)
{
    const PathCase& c = GetParam();
    // The path is compared as one string, so a missing, repeated or reordered field fails the
    // case.
    EXPECT_EQ(apifunctions::folder_listing_path(c.id, c.depth, apifunctions::folder_fields_of(c.mode),
                                                apifunctions::file_fields_of(c.mode)),
              c.expected);
}

// For a single folder, Minimal asks for neither owner nor flags, but a root listing adds both,
// since top-level folders are placed by them. Complete already names the two, so
// RootMode2FlagsOnce checks that the root's addition does not repeat them.
INSTANTIATE_TEST_SUITE_P(
    Modes, ListingPathTest,
    ::testing::Values(
        PathCase{"FolderMode0", 1234, 0, apifunctions::Minimal,
                 "/api/folder/1234?depth=0&_query=" + mode0_folder + "," + mode0_files},
        PathCase{"RootMode0", -1, 0, apifunctions::Minimal,
                 "/api/folders?depth=0&_query=" + mode0_folder + ",folder.owner_id,folder.flags," +
                     mode0_files},
        PathCase{"ZeroIsTheRoot", 0, -1, apifunctions::Minimal,
                 "/api/folders?depth=-1&_query=" + mode0_folder + ",folder.owner_id,folder.flags," +
                     mode0_files},
        PathCase{"SharedSpace", -2, 2, apifunctions::Minimal,
                 "/api/folders?depth=2&_query=" + mode0_folder + ",folder.owner_id,folder.flags," +
                     mode0_files},
        PathCase{"FolderMode1", 3000000000LL, 3, apifunctions::WithDates,
                 "/api/folder/3000000000?depth=3&_query=" + mode0_folder +
                     ",folder.creation,folder.modification,folder.owner_id," + mode0_files +
                     ",file.creation"},
        PathCase{
            "RootMode2FlagsOnce", -3, 0, apifunctions::Complete,
            "/api/folders?depth=0&_query=" + mode0_folder +
                ",folder.creation,folder.modification,folder.owner_id,folder.flags,folder.path,folder.size,"
                "folder.nb_d_folders," +
                mode0_files + ",file.creation"}),
    API_CASE_NAMES);

// The tree is docs/sub/deep/deeper, with a.txt in docs and z.txt in deeper. Counted from docs,
// deeper is level 3; the retry and forced-depth tests rely on these distances, so moving a folder
// changes the requests they expect.
class ListingTest : public PlatformTest
{
protected:
    ListingTest()
    {
        // 3000000000 is above 2147483647, the largest signed 32-bit value, so an id squeezed
        // through an int on its way would no longer match. It is set before the folders are added
        // because they take their ids then.
        platform.tree().set_next_id(3000000000ULL);
        root = account.roots.front();
        docs = platform.tree().add_folder(root, "docs", account.id);
        sub = platform.tree().add_folder(docs, "sub", account.id);
        deep = platform.tree().add_folder(sub, "deep", account.id);
        deeper = platform.tree().add_folder(deep, "deeper", account.id);
        file = platform.tree().add_file(docs, "a.txt", "hello", account.id);
        platform.tree().add_file(deeper, "z.txt", "bottom", account.id);
    }

    // Gives the listing requests in the order they were sent, cut before the field list:
    // "/api/folder/7?depth=2&_query=..." becomes "/api/folder/7?depth=2". Other requests of the
    // fixture are left out.
    std::vector<std::string> listing_queries() const
    {
        std::vector<std::string> out;
        for (const RecordedRequest& request : platform.requests())
            if (request.target.rfind("/api/folder", 0) == 0)
                out.push_back(request.target.substr(0, request.target.find("&_query")));
        return out;
    }

    // Looks among direct children only and gives null when the name is absent. `folder` itself
    // must not be null, so a nested call needs its inner levels to exist.
    static const FolderInfoCustom* child(const FolderInfoCustom* folder, const std::string& name)
    {
        for (const FolderInfoCustom* sub : folder->folders)
            if (sub->name == name)
                return sub;
        return nullptr;
    }

    std::uint64_t root = 0, docs = 0, sub = 0, deep = 0, deeper = 0, file = 0;
};

TEST_F(ListingTest, DepthZeroReadsTheFolderWithIdsAbove32Bits)
{
    const auto result = api->get_folder_infos(static_cast<long long>(docs), 0, apifunctions::Minimal);
    // The tree is owned before the first ASSERT, which returns from the test on failure and would
    // otherwise leak it.
    const Tree tree(result.first);
    ASSERT_EQ(result.second, ApiResponse::Ok);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->id, static_cast<long long>(docs));
    EXPECT_EQ(tree->name, "docs");
    ASSERT_EQ(tree->folders.size(), 1u);
    EXPECT_EQ(tree->folders[0]->id, static_cast<long long>(sub));
    // The parent link must point at the very object returned, not at a copy made while the tree
    // was built.
    EXPECT_EQ(tree->folders[0]->parent, tree.get());
    // At depth 0 sub appears as an entry of docs, but its own child deep is not read.
    EXPECT_TRUE(tree->folders[0]->folders.empty());
    ASSERT_EQ(tree->files.size(), 1u);
    EXPECT_EQ(tree->files[0]->id, static_cast<long long>(file));
    // "hello" is 5 bytes long.
    EXPECT_EQ(tree->files[0]->size, 5u);
    EXPECT_EQ(tree->files[0]->hash, "5d41402abc4b2a76b9719d911017c592");
}

struct StatusCase
{
    std::string name;
    int status;
    ApiResponse expected;
};
API_CASE_PRINTER(StatusCase)

class ListingStatusTest : public PlatformTest, public ::testing::WithParamInterface<StatusCase>
{
};

TEST_P(ListingStatusTest, StatusGivesItsCode)
{
    // One queued answer is enough: at depth 0 there is no smaller depth to retry with, so even the
    // 500 is not followed by a request that would succeed.
    platform.script_statuses("GET", "/api/folder/{id}", {GetParam().status});
    const auto result =
        api->get_folder_infos(static_cast<long long>(account.roots.front()), 0, apifunctions::Minimal);
    EXPECT_EQ(result.first, nullptr);
    EXPECT_EQ(result.second, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Statuses, ListingStatusTest,
                         ::testing::Values(StatusCase{"NotFound404", 404, ApiResponse::NotFound},
                                           StatusCase{"Forbidden403", 403, ApiResponse::Forbidden},
                                           StatusCase{"Payment402", 402, ApiResponse::PaymentRequired},
                                           StatusCase{"Token401", 401, ApiResponse::InvalidToken},
                                           StatusCase{"Storage507", 507, ApiResponse::InsufficientStorage},
                                           StatusCase{"Server500", 500, ApiResponse::OtherError}),
                         API_CASE_NAMES);

// `check` receives the tree, or null when the body was refused, so each row states its own
// outcome.
struct BodyCase
{
    std::string name;
    std::string body;
    std::function<void(const FolderInfoCustom*)> check;
};
API_CASE_PRINTER(BodyCase)

class ListingBodyTest : public PlatformTest, public ::testing::WithParamInterface<BodyCase>
{
};

TEST_P(ListingBodyTest, BodyIsReadSafely)
{
    LogFile log;
    // The step sends the body as given, so it also serves for well-formed JSON whose content is
    // what matters.
    platform.script("GET", "/api/folder/{id}", {FaultStep::malformed(GetParam().body)});
    const auto result = api->get_folder_infos(42, 0, apifunctions::Minimal);
    const Tree tree(result.first);
    // Code and pointer have to agree: a tree comes with Ok, and no tree with OtherError, whatever
    // the row's body is.
    EXPECT_EQ(result.second, tree ? ApiResponse::Ok : ApiResponse::OtherError);
    GetParam().check(tree.get());
}

const auto unreadable = [](const FolderInfoCustom* tree) { EXPECT_EQ(tree, nullptr); };

// The refused bodies include valid JSON of the wrong shape, such as a list where one folder is
// expected. DeepNesting opens 200000 arrays, which a reader recursing without a limit could pay
// for with its stack. In ZeroByteThenGarbage the JSON takes 19 bytes, the zero byte one and the
// tail six; without the explicit length of 26 the string would end at the zero and hold a plain
// valid folder.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ListingBodyTest,
    ::testing::Values(
        BodyCase{"Truncated", "{\"id\":4", unreadable}, BodyCase{"Empty", "", unreadable},
        BodyCase{"NotJson", "<html>502 Bad Gateway</html>", unreadable},
        BodyCase{"DeepNesting", std::string(200000, '[') + std::string(200000, ']'), unreadable},
        BodyCase{"ListOfTopLevelFolders", "[{\"id\":4,\"name\":\"f\",\"flags\":2}]", unreadable},
        BodyCase{"ZeroByteThenGarbage", std::string("{\"id\":4,\"name\":\"f\"}\0<html>", 26), unreadable},
        BodyCase{"UnsafeOwnName", "{\"id\":4,\"name\":\"..\"}", unreadable},
        BodyCase{"UnsafeChildrenSkippedSiblingsKept",
                 "{\"id\":4,\"name\":\"f\",\"content\":{\"folders\":[{\"id\":5,\"name\":\"a/b\"},{\"id\":6,"
                 "\"name\":\"ok\"},{\"id\":7,\"name\":\"\"},{\"id\":8,\"name\":\"" +
                     std::string(256, 'x') +
                     "\"}],\"files\":[{\"id\":9,\"name\":\".\"},{\"id\":10,\"name\":\"f.txt\"}]}}",
                 [](const FolderInfoCustom* tree) {
                     // An ASSERT leaves just this lambda, which is enough to keep the lines below
                     // from reading a null tree.
                     ASSERT_NE(tree, nullptr);
                     // Of four folders only "ok" stays: a slash, an empty name and a name of 256
                     // characters each drop their own entry. The same kind of name on the listed
                     // folder itself refuses the whole answer, as UnsafeOwnName shows.
                     ASSERT_EQ(tree->folders.size(), 1u);
                     EXPECT_EQ(tree->folders[0]->name, "ok");
                     ASSERT_EQ(tree->files.size(), 1u);
                     EXPECT_EQ(tree->files[0]->name, "f.txt");
                 }},
        BodyCase{
            "IdsAreSixtyFourBit",
            "{\"id\":3000000000,\"name\":\"f\",\"parent_id\":0,\"content\":{\"files\":[{\"id\":3000000001,"
            "\"parent_id\":0,\"name\":\"x\"}]}}",
            [](const FolderInfoCustom* tree) {
                ASSERT_NE(tree, nullptr);
                EXPECT_EQ(tree->id, 3000000000LL);
                // A parent_id of 0 reads as ROOT on the listed folder, while the file below keeps
                // its plain 0.
                EXPECT_EQ(tree->parent_id, ROOT);
                ASSERT_EQ(tree->files.size(), 1u);
                EXPECT_EQ(tree->files[0]->id, 3000000001LL);
                EXPECT_EQ(tree->files[0]->parent_id, 0);
            }},
        BodyCase{"MistypedMembersKeepDefaults",
                 "{\"id\":\"7\",\"name\":\"f\",\"can_read\":1,\"parent_id\":1.5}",
                 [](const FolderInfoCustom* tree) {
                     // A string for the id, a number for a boolean and a fraction for parent_id
                     // are each passed over; the members stay at 0, 0 and false, and the folder is
                     // still accepted.
                     ASSERT_NE(tree, nullptr);
                     EXPECT_EQ(tree->id, 0);
                     EXPECT_EQ(tree->parent_id, 0);
                     EXPECT_FALSE(tree->can_read);
                 }},
        BodyCase{"TopLevelCompanyFolder",
                 "{\"id\":4,\"name\":\"f\",\"path\":\"/\",\"flags\":2,\"parent_id\":9}",
                 [](const FolderInfoCustom* tree) {
                     ASSERT_NE(tree, nullptr);
                     // With path "/" and flags 2 the parent 9 sent by the server gives way to
                     // COMPANY.
                     EXPECT_EQ(tree->parent_id, COMPANY);
                 }},
        BodyCase{"TopLevelOwnSharedKeepsParent",
                 "{\"id\":4,\"name\":\"f\",\"path\":\"/\",\"flags\":6,\"parent_id\":9}",
                 [](const FolderInfoCustom* tree) {
                     ASSERT_NE(tree, nullptr);
                     // Only the flags differ from the case above: 6 instead of 2 leaves the 9 in
                     // place.
                     EXPECT_EQ(tree->parent_id, 9);
                 }}),
    API_CASE_NAMES);

TEST(LockOwner, CutOnACharacterBoundary)
{
    // 28 bytes still fit, so no dots are added. With 30, the first 28 are kept and the dots come
    // on top, for a result of 31 bytes.
    EXPECT_EQ(jsonparsing::lock_owner_display(std::string(28, 'a')), std::string(28, 'a'));
    EXPECT_EQ(jsonparsing::lock_owner_display(std::string(30, 'a')), std::string(28, 'a') + "...");
    // "é" takes bytes 28 and 29: the cut falls before it.
    const std::string owner = std::string(27, 'a') + "\xC3\xA9" + "bc";
    // A plain cut at 28 would keep the first byte of the two-byte character alone, which is not
    // valid UTF-8. Stepping back leaves 27 bytes before the dots.
    EXPECT_EQ(jsonparsing::lock_owner_display(owner), std::string(27, 'a') + "...");
}

struct PlacementCase
{
    std::string name;
    int flags;
    // Makes a difference only for flags 6 in the table: the account's own folder stays in ROOT,
    // someone else's goes to SHARED.
    bool own;
    long long container;
};
API_CASE_PRINTER(PlacementCase)

class RootPlacementTest : public PlatformTest, public ::testing::WithParamInterface<PlacementCase>
{
};

TEST_P(RootPlacementTest, TopLevelFolderGoesToItsSpace)
{
    const PlacementCase& c = GetParam();
    const std::string owner = c.own ? std::string() : std::string("someone-else");
    // Without a configuration database the account id reads empty.
    const std::string body = "[{\"id\":77,\"name\":\"top\",\"flags\":" + std::to_string(c.flags) +
                             ",\"owner_id\":\"" + owner + "\"}]";
    // The root listing is an array of folders, unlike the single object that a folder listing
    // returns.
    platform.script("GET", "/api/folders", {FaultStep::malformed(body)});
    const auto result = api->get_folder_infos(-1, 0, apifunctions::Minimal);
    const Tree tree(result.first);
    ASSERT_EQ(result.second, ApiResponse::Ok);
    ASSERT_EQ(tree->id, ROOT);
    // The expected container differs by row, so the whole tree is searched for id 77 instead of
    // looking in a fixed place.
    const FolderInfoCustom* placed = nullptr;
    // A named std::function lets the lambda call itself through its reference capture; `auto`
    // would not allow that here.
    std::function<void(const FolderInfoCustom*)> find = [&](const FolderInfoCustom* folder) {
        for (const FolderInfoCustom* sub : folder->folders) {
            if (sub->id == 77)
                placed = sub;
            find(sub);
        }
    };
    find(tree.get());
    ASSERT_NE(placed, nullptr);
    // The link and the stored id are set separately and must both name the container, even though
    // the answer carried no parent_id.
    EXPECT_EQ(placed->parent->id, c.container);
    EXPECT_EQ(placed->parent_id, c.container);
    // The size is checked first because the next line indexes from the end. The two virtual
    // folders come last, COMPANY then SHARED, so a folder placed directly in ROOT stands before
    // them.
    ASSERT_GE(tree->folders.size(), 2u);
    EXPECT_EQ(tree->folders[tree->folders.size() - 2]->id, COMPANY);
    EXPECT_EQ(tree->folders.back()->id, SHARED);
    EXPECT_EQ(tree->folders.back()->sync_type, FolderInfoCustom::Virtual | FolderInfoCustom::Partial);
}

// Flags 2 alone give COMPANY and 4 alone SHARED; with both (2 + 4 = 6) the owner decides. Flags 0
// and 1, which hold neither, fall back to COMPANY.
INSTANTIATE_TEST_SUITE_P(Flags, RootPlacementTest,
                         ::testing::Values(PlacementCase{"OwnShared6", 6, true, ROOT},
                                           PlacementCase{"OthersShared6", 6, false, SHARED},
                                           PlacementCase{"Company2", 2, true, COMPANY},
                                           PlacementCase{"Shared4", 4, true, SHARED},
                                           PlacementCase{"Neither0", 0, true, COMPANY},
                                           PlacementCase{"Other1", 1, true, COMPANY}),
                         API_CASE_NAMES);

// The account's top level is an array: an answer that is no JSON, or nests
// deeper than the readers walk, must not read as an account without folders.
TEST_F(ListingTest, RootListingThatIsNoJsonIsAFailure)
{
    // One body fails at its first character, the other is well formed but 100000 arrays deep.
    const std::vector<std::string> bodies{"garbage", std::string(100000, '[') + std::string(100000, ']')};
    for (const std::string& body : bodies) {
        for (const int depth : {0, 2}) {
            // Depth 2 leaves room for retries with fewer levels, so the fault has to last; a
            // single queued answer would let a retry succeed.
            platform.script_always("GET", "/api/folders", FaultStep::malformed(body));
            const auto result = api->get_folder_infos(-1, depth, apifunctions::Minimal);
            const Tree tree(result.first);
            EXPECT_EQ(result.first, nullptr) << body.substr(0, 8) << " depth " << depth;
            EXPECT_EQ(result.second, ApiResponse::OtherError) << body.substr(0, 8) << " depth " << depth;
            // Lifts the lasting fault so that each pass starts with its own body alone.
            platform.clear_faults();
        }
    }
}

TEST_F(ListingTest, SharedSpaceAloneWhenAskedFor)
{
    platform.script("GET", "/api/folders",
                    {FaultStep::malformed(
                        "[{\"id\":77,\"name\":\"s\",\"flags\":4},{\"id\":78,\"name\":\"c\",\"flags\":2}]")});
    const auto result = api->get_folder_infos(-2, 0, apifunctions::Minimal);
    const Tree tree(result.first);
    ASSERT_EQ(result.second, ApiResponse::Ok);
    EXPECT_EQ(tree->id, SHARED);
    // The answer holds a shared folder (flags 4) and a company one (flags 2). Only 77 remains,
    // directly under a tree whose top is SHARED itself, not ROOT.
    ASSERT_EQ(tree->folders.size(), 1u);
    EXPECT_EQ(tree->folders[0]->id, 77);
}

TEST_F(ListingTest, VirtualNamesFollowTheDetectedLanguage)
{
    LogFile log;
    const std::string english = internationalizationmanager::get_instance()->get_translation_for_language(
        "TV_GUI_SHARED_SPACE", "en");
    const std::string french = internationalizationmanager::get_instance()->get_translation_for_language(
        "TV_GUI_SHARED_SPACE", "fr");
    // If both languages used the same word, the loop below would pass without any language being
    // detected.
    ASSERT_NE(english, french);
    for (const std::string& language : {std::string("en"), std::string("fr")}) {
        const std::string shared_name =
            internationalizationmanager::get_instance()->get_translation_for_language("TV_GUI_SHARED_SPACE",
                                                                                      language);
        // The language is given away by a folder in the answer that bears the translated name of
        // the shared space. That folder has flags 4 and so lands inside SHARED, which leaves the
        // virtual folder itself at the back of the root's list.
        platform.script("GET", "/api/folders",
                        {FaultStep::malformed("[{\"id\":77,\"name\":\"" + shared_name + "\",\"flags\":4}]")});
        const auto result = api->get_folder_infos(-1, 0, apifunctions::Minimal);
        const Tree tree(result.first);
        ASSERT_TRUE(tree);
        EXPECT_EQ(tree->folders.back()->name, shared_name) << language;
    }
}

TEST_F(ListingTest, CanAccessFolderProbesWithHead)
{
    // A negative id probes the account's root. HEAD with depth 0 and a single field keeps the
    // check to a status, with no listing to read.
    EXPECT_EQ(api->canAccessFolder(-3), ApiResponse::Ok);
    EXPECT_EQ(last_request().method, "HEAD");
    EXPECT_EQ(last_request().target, "/api/folders?depth=0&_query=folder.id");
    EXPECT_EQ(api->canAccessFolder(static_cast<long long>(docs)), ApiResponse::Ok);
    // No folder has this id, so the platform's refusal has to come through as NotFound rather than
    // a general error.
    EXPECT_EQ(api->canAccessFolder(99999), ApiResponse::NotFound);
}

TEST_F(ListingTest, RootSpacesReadAndRefusals)
{
    QList<QSharedPointer<FolderInfoCustom>> list;
    ASSERT_TRUE(api->getRoots(list));
    EXPECT_EQ(last_request().target, "/api/roots?mode");
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0]->id, static_cast<long long>(root));
    EXPECT_EQ(list[1]->id, COMPANY);
    EXPECT_EQ(list[2]->id, SHARED);
    LogFile log;
    // The first entry is valid but the second has no type, and that refuses the whole answer. The
    // list still holds three roots from the call above, so finding it empty shows that neither old
    // nor partly read entries survive a failure.
    platform.script("GET", "/api/roots", {FaultStep::malformed("[{\"type\":\"company\"},{\"name\":\"x\"}]")});
    EXPECT_FALSE(api->getRoots(list));
    EXPECT_TRUE(list.isEmpty());
    // A lone object is refused even though its type is known: the answer must be an array.
    platform.script("GET", "/api/roots", {FaultStep::malformed("{\"type\":\"company\"}")});
    EXPECT_FALSE(api->getRoots(list));
    platform.script("GET", "/api/roots",
                    {FaultStep::malformed("[{\"type\":\"private\",\"id\":3000000000}]")});
    ASSERT_TRUE(api->getRoots(list));
    EXPECT_EQ(list[0]->id, 3000000000LL);
}

// The database check only walks roots whose sync type holds Folders.
TEST_F(ListingTest, RootSpacesCarryTheSyncTypeOfTheirKind)
{
    QList<QSharedPointer<FolderInfoCustom>> list;
    ASSERT_TRUE(api->getRoots(list));
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0]->sync_type, FolderInfoCustom::SyncTypes(FolderInfoCustom::Partial));
    // The company and shared roots carry the same combined value, compared as a number so that
    // every bit counts; the account's own root above has Partial alone.
    EXPECT_EQ(static_cast<int>(list[1]->sync_type), 19);
    EXPECT_EQ(static_cast<int>(list[2]->sync_type), 19);
    // Emptied so that the size below counts just the entries of the next answer.
    list.clear();
    platform.script("GET", "/api/roots", {FaultStep::malformed("[{\"type\":\"archive\",\"name\":\"a\"}]")});
    ASSERT_TRUE(api->getRoots(list));
    ASSERT_EQ(list.size(), 1);
    // A type the reader does not know is kept, with id 0 and no sync bits, whereas an entry
    // without a type makes the call fail.
    EXPECT_EQ(list[0]->id, 0);
    EXPECT_EQ(static_cast<int>(list[0]->sync_type), 0);
}

TEST_F(ListingTest, LoaderRetriesWithFewerLevelsAndGivesUp)
{
    LogFile log;
    // The fault lasts for the whole test, so the loader runs through all its depths.
    platform.script_always("GET", "/api/folder/{id}", FaultStep::answer(503));
    const auto result = api->get_folder_infos(static_cast<long long>(docs), -1, apifunctions::Minimal);
    EXPECT_EQ(result.first, nullptr);
    EXPECT_EQ(result.second, ApiResponse::OtherError);
    const std::string prefix = "/api/folder/" + std::to_string(docs) + "?depth=";
    // After the unlimited request (-1) the loader continues at 4 and goes down one level at a
    // time. The last request is at depth 1.
    EXPECT_EQ(listing_queries(), (std::vector<std::string>{prefix + "-1", prefix + "4", prefix + "3",
                                                           prefix + "2", prefix + "1"}));
    const std::string text = log.text();
    // The log mentions depth 0 although no such request was sent: that is where the loader gives
    // up.
    EXPECT_NE(text.find("depth=0"), std::string::npos);
}

TEST_F(ListingTest, LoaderRetriesAfterAnUnreadableAnswerThenSucceeds)
{
    // An unreadable body and a server error each cost one step, so the request at depth 3 is the
    // first to get the platform's own answer.
    platform.script("GET", "/api/folder/{id}", {FaultStep::malformed("{oops"), FaultStep::answer(500)});
    const auto result = api->get_folder_infos(static_cast<long long>(docs), -1, apifunctions::Minimal);
    const Tree tree(result.first);
    ASSERT_EQ(result.second, ApiResponse::Ok);
    const std::string prefix = "/api/folder/" + std::to_string(docs) + "?depth=";
    const std::vector<std::string> queries = listing_queries();
    // At least three, because listing "deeper" again adds requests after the retries.
    ASSERT_GE(queries.size(), 3u);
    EXPECT_EQ(queries[0], prefix + "-1");
    EXPECT_EQ(queries[1], prefix + "4");
    EXPECT_EQ(queries[2], prefix + "3");
    // Depth 3 stops at "deeper", which is listed again for what lies below it.
    const FolderInfoCustom* bottom = child(child(child(tree.get(), "sub"), "deep"), "deeper");
    ASSERT_NE(bottom, nullptr);
    ASSERT_EQ(bottom->files.size(), 1u);
    EXPECT_EQ(bottom->files[0]->name, "z.txt");
}

TEST_F(ListingTest, ForcedDepthCapsEveryRequestAndRelistsTheLastLevel)
{
    auto config = std::make_shared<serverconfig>();
    // The cap is read from the runtime configuration, so it has to be in place before the listing
    // starts.
    config->forced_depth = 2;
    runtimecontext::set_server_config(config);
    const auto result = api->get_folder_infos(static_cast<long long>(docs), -1, apifunctions::Minimal);
    const Tree tree(result.first);
    ASSERT_EQ(result.second, ApiResponse::Ok);
    // From docs, two levels reach sub and deep. Deep sits on the last level, so it is listed
    // again, and its own two levels cover deeper and z.txt; no third request follows.
    EXPECT_EQ(listing_queries(),
              (std::vector<std::string>{"/api/folder/" + std::to_string(docs) + "?depth=2",
                                        "/api/folder/" + std::to_string(deep) + "?depth=2"}));
    const FolderInfoCustom* middle = child(child(tree.get(), "sub"), "deep");
    ASSERT_NE(middle, nullptr);
    // The second answer for deep has to be joined to the first slice, so its parent must still be
    // the sub already in the tree.
    EXPECT_EQ(middle->parent, child(tree.get(), "sub"));
    const FolderInfoCustom* bottom = child(middle, "deeper");
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(bottom->files.size(), 1u);
}

TEST_F(ListingTest, ForcedDepthZeroListsNothing)
{
    auto config = std::make_shared<serverconfig>();
    config->forced_depth = 0;
    runtimecontext::set_server_config(config);
    const auto result = api->get_folder_infos(static_cast<long long>(docs), 3, apifunctions::Minimal);
    EXPECT_EQ(result.first, nullptr);
    EXPECT_EQ(result.second, ApiResponse::OtherError);
    // The caller asked for 3 levels, but a cap of 0 leaves none, so the call fails before anything
    // is sent.
    EXPECT_TRUE(listing_queries().empty());
}

// A folder below the first slice that never gets a readable answer would
// otherwise stay in the tree as an empty folder.
TEST_F(ListingTest, QueuedFolderWithoutAReadableAnswerFailsTheListing)
{
    auto config = std::make_shared<serverconfig>();
    config->forced_depth = 2;
    runtimecontext::set_server_config(config);
    LogFile log;
    // A default step lets the platform answer normally, here for docs. The two unreadable bodies
    // then meet the requests for deep at depths 2 and 1.
    platform.script(
        "GET", "/api/folder/{id}",
        {FaultStep(), FaultStep::malformed("<html>oops</html>"), FaultStep::malformed("garbage")});
    const auto result = api->get_folder_infos(static_cast<long long>(docs), -1, apifunctions::Minimal);
    const Tree tree(result.first);
    EXPECT_EQ(result.first, nullptr);
    EXPECT_EQ(result.second, ApiResponse::OtherError);
    const std::string prefix = "/api/folder/" + std::to_string(deep) + "?depth=";
    const std::vector<std::string> queries = listing_queries();
    // One request for docs and two for deep: with depth 1 used up, the whole listing is dropped,
    // including the part that was read well.
    ASSERT_EQ(queries.size(), 3u);
    EXPECT_EQ(queries[1], prefix + "2");
    EXPECT_EQ(queries[2], prefix + "1");
    EXPECT_NE(
        log.text().find("[LIST] Aucune reponse exploitable, liste abandonnee, id=" + std::to_string(deep)),
        std::string::npos);
}

TEST_F(ListingTest, QueuedFolderNotFoundKeepsItsPlaceholder)
{
    auto config = std::make_shared<serverconfig>();
    config->forced_depth = 2;
    runtimecontext::set_server_config(config);
    LogFile log;
    // The first step answers docs normally, the second meets the request for deep.
    platform.script("GET", "/api/folder/{id}", {FaultStep(), FaultStep::answer(404)});
    const auto result = api->get_folder_infos(static_cast<long long>(docs), -1, apifunctions::Minimal);
    const Tree tree(result.first);
    // Unlike an unreadable answer, a 404 is a definite one: it does not fail the listing, and deep
    // stays as the empty entry from the first slice.
    ASSERT_EQ(result.second, ApiResponse::Ok);
    const FolderInfoCustom* middle = child(child(tree.get(), "sub"), "deep");
    ASSERT_NE(middle, nullptr);
    EXPECT_TRUE(middle->folders.empty());
    EXPECT_NE(log.text().find("[LIST] (404) Le repertoire distant n'existe pas, id=" + std::to_string(deep)),
              std::string::npos);
}

} // namespace

} // namespace RUVED_UNITY_ID
} // namespace apitest
