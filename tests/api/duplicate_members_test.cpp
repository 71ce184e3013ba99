// Answers that name a member twice are read as every reader of the client
// reads them: the first one counts, whatever comes after it.
#include "tests/api/api_fixture.h"
#include "tests/support/case_name.h"

#include <functional>

namespace apitest {
namespace RUVED_UNITY_ID {
namespace {

struct DuplicateCase
{
    std::string name;
    std::string pattern; // the route answered with `answer`
    std::string answer;
    // Calls the client method that reads the scripted route, and asserts on what it returns.
    std::function<void(apifunctions&)> check;
};
API_CASE_PRINTER(DuplicateCase)

class DuplicateMembers : public PlatformTest, public ::testing::WithParamInterface<DuplicateCase>
{
};

// The route must be scripted before the check runs, since the check is what sends the request.
TEST_P(DuplicateMembers, TheFirstCounts)
{
    platform.script("GET", GetParam().pattern, {FaultStep::malformed(GetParam().answer)});
    GetParam().check(*api);
}

// The two values of each repeated member differ, so that taking the last one changes the result:
// the Write right would be true, the version id 6, and the recipient list would hold one user
// instead of none.
INSTANTIATE_TEST_SUITE_P(
    Answers, DuplicateMembers,
    ::testing::Values(
        DuplicateCase{"FileGuid", "/api/file/{id}", R"({"guid":"first","guid":"second"})",
                      [](apifunctions& api) {
                          QString guid;
                          int status = 0;
                          // An ASSERT in a lambda leaves only the lambda, which is enough here
                          // because the check is the last step of the test.
                          ASSERT_TRUE(api.getFileGuid(9, guid, status));
                          EXPECT_EQ(guid, "first");
                      }},
        DuplicateCase{
            "FolderRight", "/api/rights/{id}", R"([{"Write":false,"Write":true}])",
            [](apifunctions& api) { EXPECT_FALSE(api.getFolderRightById(9, BaseFileInfo::Write)); }},
        DuplicateCase{"FileVersionIds", "/api/file/{id}/versions", R"([{"id":5,"id":6}])",
                      [](apifunctions& api) {
                          QList<long long> ids;
                          int status = 0;
                          ASSERT_TRUE(api.getFileVersions(9, ids, status));
                          // One id and not two: both members sit in a single version object, and
                          // an object gives one entry.
                          EXPECT_EQ(ids, QList<long long>{5});
                      }},
        DuplicateCase{"RecipientName", "/api/invite/workflow",
                      R"({"objects":[{"id":"externe_1","firstname":"First","firstname":"Second"}]})",
                      [](apifunctions& api) {
                          const auto users = api.searchForUsers("a");
                          // The size is settled first because first() must not be called on an
                          // empty list.
                          ASSERT_EQ(users.size(), 1);
                          EXPECT_EQ(users.first()["firstname"].toString(), "First");
                      }},
        DuplicateCase{"RecipientList", "/api/invite/workflow",
                      R"({"objects":[],"objects":[{"id":"externe_1","firstname":"F"}]})",
                      [](apifunctions& api) { EXPECT_TRUE(api.searchForUsers("a").isEmpty()); }}),
    ruvedtest::CaseName());

} // namespace
} // namespace RUVED_UNITY_ID
} // namespace apitest
