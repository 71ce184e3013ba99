// The recursive listing: depth-limited listings joined into one tree, every
// folder at the limit listed again below itself.
#include "api/calltimeouts.h"
#include "tests/api/api_fixture.h"

namespace apitest {
namespace RUVED_UNITY_ID {
namespace {

using Tree = std::unique_ptr<FolderInfoCustom>;

void expect_linked(const FolderInfoCustom* folder)
{
    for (const FolderInfoCustom* sub : folder->folders) {
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->parent, folder) << sub->name;
        expect_linked(sub);
    }
}

// top/{a/{a1/{a1x/{a1xy}}}, b/{b1}}, with a file at the bottom.
class RecursiveListingTest : public PlatformTest
{
protected:
    RecursiveListingTest()
    {
        platform.tree().set_next_id(3000000000ULL);
        top = platform.tree().add_folder(account.roots.front(), "top", account.id);
        a = platform.tree().add_folder(top, "a", account.id);
        a1 = platform.tree().add_folder(a, "a1", account.id);
        a1x = platform.tree().add_folder(a1, "a1x", account.id);
        a1xy = platform.tree().add_folder(a1x, "a1xy", account.id);
        b = platform.tree().add_folder(top, "b", account.id);
        b1 = platform.tree().add_folder(b, "b1", account.id);
        platform.tree().add_file(a1xy, "bottom.txt", "x", account.id);
    }

    std::uint64_t top = 0, a = 0, a1 = 0, a1x = 0, a1xy = 0, b = 0, b1 = 0;
};

TEST_F(RecursiveListingTest, FoldersAtTheLimitAreListedAgain)
{
    const auto result = api->get_folder_infos_as_recursive(id(top), 1);
    const Tree tree(result.first);
    ASSERT_EQ(result.second, ApiResponse::Ok);
    // Depth 1 is raised to 2; a and b lie at the limit, then every second level below
    // them, leaves included.
    EXPECT_EQ(listings(),
              (std::vector<std::string>{folder(top, 2), folder(a, 2), folder(a1, 2), folder(a1x, 2),
                                        folder(a1xy, 2), folder(b, 2), folder(b1, 2)}));
    const FolderInfoCustom* bottom = find_folder(tree.get(), id(a1xy));
    ASSERT_NE(bottom, nullptr);
    ASSERT_EQ(bottom->files.size(), 1u);
    EXPECT_EQ(bottom->files[0]->name, "bottom.txt");
    expect_linked(tree.get());
}

TEST_F(RecursiveListingTest, ForbiddenSubFolderIsRemovedAndTheRestKept)
{
    // Requests: top, a, a1, a1x, a1xy, then b answers 403.
    platform.script(
        "GET", "/api/folder/{id}",
        {FaultStep(), FaultStep(), FaultStep(), FaultStep(), FaultStep(), FaultStep::answer(403)});
    const auto result = api->get_folder_infos_as_recursive(id(top), 2);
    const Tree tree(result.first);
    ASSERT_EQ(result.second, ApiResponse::Ok);
    ASSERT_EQ(tree->folders.size(), 1u);
    EXPECT_EQ(tree->folders[0]->id, id(a));
    EXPECT_EQ(find_folder(tree.get(), id(b)), nullptr);
    EXPECT_NE(find_folder(tree.get(), id(a1xy)), nullptr);
    expect_linked(tree.get());
}

TEST_F(RecursiveListingTest, UnknownErrorIsRetriedWithALogLine)
{
    LogFile log;
    // b's listing fails at depth 2 and at depth 1, then the retry succeeds.
    platform.script(
        "GET", "/api/folder/{id}",
        {FaultStep(), FaultStep(), FaultStep(), FaultStep(), FaultStep::answer(503), FaultStep::answer(503)});
    const auto result = api->get_folder_infos_as_recursive(id(top), 2);
    const Tree tree(result.first);
    ASSERT_EQ(result.second, ApiResponse::Ok);
    EXPECT_NE(find_folder(tree.get(), id(b1)), nullptr);
    EXPECT_NE(log.text().find("[API] recursive folder listing, unknow error found, retrying last request"),
              std::string::npos);
}

TEST_F(RecursiveListingTest, UnknownErrorRetriesAreBounded)
{
    // The pauses before the retries a tenth of the program's (0.5 s, 1 s, 1.5 s).
    const std::shared_ptr<const calltimeouts::values> saved = calltimeouts::values_slot().get();
    calltimeouts::values quick;
    quick.relist_pause_ms = 50;
    calltimeouts::values_slot().install(std::make_shared<const calltimeouts::values>(quick));
    // Every listing of b fails: first try and three retries, two depths each.
    std::vector<FaultStep> steps(5, FaultStep());
    steps.insert(steps.end(), 8, FaultStep::answer(503));
    platform.script("GET", "/api/folder/{id}", steps);
    const auto result = api->get_folder_infos_as_recursive(id(top), 2);
    EXPECT_EQ(result.first, nullptr);
    EXPECT_EQ(result.second, ApiResponse::OtherError);
    calltimeouts::values_slot().install(saved);
    const std::vector<std::string> seen = listings();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), folder(b, 2)), 4);
}

TEST_F(RecursiveListingTest, OtherFailureDropsTheWholeTree)
{
    platform.script("GET", "/api/folder/{id}", {FaultStep(), FaultStep(), FaultStep::answer(401)});
    const auto result = api->get_folder_infos_as_recursive(id(top), 2);
    EXPECT_EQ(result.first, nullptr);
    EXPECT_EQ(result.second, ApiResponse::InvalidToken);
}

// A platform answering a folder with another folder's listing, for at most
// `count` requests after the first (then it behaves again).
struct WrongAnswerCase
{
    std::string name;
    bool same_id; // the answer claims the asked id but holds an ancestor
    std::string log_line;
};
API_CASE_PRINTER(WrongAnswerCase)

class RecursiveWrongAnswerTest : public RecursiveListingTest,
                                 public ::testing::WithParamInterface<WrongAnswerCase>
{
};

TEST_P(RecursiveWrongAnswerTest, ListingEndsAsAFailure)
{
    const WrongAnswerCase& c = GetParam();
    std::unique_ptr<http_response> probe(api->requestFolderInfos(id(top), 2, apifunctions::Minimal));
    ASSERT_EQ(probe->http_code, 200u);
    std::string body = probe->body;
    if (c.same_id) {
        const std::string own = "\"id\":" + std::to_string(top);
        const std::size_t at = body.find(own);
        ASSERT_NE(at, std::string::npos);
        body.replace(at, own.size(), "\"id\":" + std::to_string(a));
    }
    const std::size_t before = listings().size();
    LogFile log;
    platform.script("GET", "/api/folder/{id}", {FaultStep()});
    platform.script("GET", "/api/folder/{id}", std::vector<FaultStep>(40, FaultStep::malformed(body)));
    const auto result = api->get_folder_infos_as_recursive(id(top), 2);
    const Tree tree(result.first);
    EXPECT_EQ(result.first, nullptr);
    EXPECT_EQ(result.second, ApiResponse::OtherError);
    // top, then a answered wrongly (and, claiming a's id, a again inside it).
    const std::vector<std::string> seen = listings();
    EXPECT_EQ(std::vector<std::string>(seen.begin() + static_cast<long>(before), seen.end()),
              (std::vector<std::string>{folder(top, 2), folder(a, 2)}));
    EXPECT_NE(log.text().find(c.log_line), std::string::npos) << c.log_line;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RecursiveWrongAnswerTest,
    ::testing::Values(WrongAnswerCase{"SubFolderAnsweredWithTheTopListing", false,
                                      "[API] recursive folder listing refused, answer for another folder"},
                      WrongAnswerCase{"SubFolderHoldingItselfAgain", true,
                                      "[API] recursive folder listing refused, folder listed twice"}),
    API_CASE_NAMES);

TEST_F(RecursiveListingTest, ListedFolderAnsweredWithAnotherIsRefused)
{
    std::unique_ptr<http_response> probe(api->requestFolderInfos(id(b), 2, apifunctions::Minimal));
    ASSERT_EQ(probe->http_code, 200u);
    platform.script("GET", "/api/folder/{id}", {FaultStep::malformed(probe->body)});
    const auto result = api->get_folder_infos_as_recursive(id(top), 2);
    const Tree tree(result.first);
    EXPECT_EQ(result.first, nullptr);
    EXPECT_EQ(result.second, ApiResponse::OtherError);
}

TEST_F(RecursiveListingTest, VirtualIdListsTheAccountRootsOnce)
{
    const auto result = api->get_folder_infos_as_recursive(SHARED, 0);
    const Tree tree(result.first);
    ASSERT_EQ(result.second, ApiResponse::Ok);
    const std::vector<std::string> seen = listings();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0], "/api/folders?depth=2");
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "/api/folders?depth=2"), 1);
    EXPECT_NE(find_folder(tree.get(), id(a1xy)), nullptr);
    expect_linked(tree.get());
}

} // namespace

} // namespace RUVED_UNITY_ID
} // namespace apitest
