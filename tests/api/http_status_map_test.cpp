/*
 * Checks how an HTTP status becomes a result, on two levels. usual_result and usual give one fixed
 * reading, checked status by status from a table. read_status takes the statuses a call expects
 * and falls back to a given result for the rest; `deletion` plays such a call, and the tests look
 * at both its result and the line it leaves in the log.
 */
#include "api/http_status_map.h"
#include "tests/api/api_fixture.h"

namespace RUVED_UNITY_ID {

using namespace apitest;

namespace {

struct UsualCase
{
    std::string name;
    unsigned int status;
    ApiResponse result;
};
API_CASE_PRINTER(UsualCase)

class UsualResultTest : public ::testing::TestWithParam<UsualCase>
{
};

// A call reading 404 as done, with lines that name the element.
ApiResponse deletion(unsigned int status)
{
    // {404, Ok} replaces the usual NotFound for this call. The label "fiid=7" fills the {} of a
    // line, and the last text is the line for statuses not listed.
    return read_status(status,
                       {usual(204),
                        {404, Ok},
                        usual(403, "refus (403) de {}"),
                        usual(402, "TV2_PAYMENT_REQUIRED", status_line::error_key)},
                       ServerError, "fiid=7", "inconnu ({})");
}

} // namespace

TEST_P(UsualResultTest, StatusGivesTheUsualResult)
{
    EXPECT_EQ(usual_result(GetParam().status), GetParam().result);
    EXPECT_EQ(usual(GetParam().status).result, GetParam().result);
}

// Only 200, 201 and 204 read as Ok, so 202 gives OtherError although it is a success code. Status
// 0 stands for no answer.
INSTANTIATE_TEST_SUITE_P(
    Statuses, UsualResultTest,
    ::testing::Values(UsualCase{"Ok200", 200, Ok}, UsualCase{"Created201", 201, Ok},
                      UsualCase{"NoContent204", 204, Ok}, UsualCase{"Accepted202", 202, OtherError},
                      UsualCase{"NotFound404", 404, NotFound}, UsualCase{"Forbidden403", 403, Forbidden},
                      UsualCase{"Locked423", 423, Locked}, UsualCase{"Quota507", 507, InsufficientStorage},
                      UsualCase{"Name422", 422, InvalidName}, UsualCase{"Payment402", 402, PaymentRequired},
                      UsualCase{"Token401", 401, InvalidToken}, UsualCase{"NoAnswer", 0, NoAnswer},
                      UsualCase{"Conflict409", 409, OtherError},
                      UsualCase{"ServerFailure500", 500, OtherError}),
    API_CASE_NAMES);

TEST(ReadStatusTest, ListedStatusGivesItsResultAndWritesItsLine)
{
    // Made before the call, so that the line is there to be read back.
    LogFile log;
    EXPECT_EQ(deletion(403), Forbidden);
    EXPECT_NE(log.text().find("refus (403) de fiid=7"), std::string::npos);
}

TEST(ReadStatusTest, ExceptionToTheUsualReadingWins)
{
    EXPECT_EQ(deletion(404), Ok);
}

TEST(ReadStatusTest, ListedStatusWithoutLineWritesNothing)
{
    LogFile log;
    EXPECT_EQ(deletion(204), Ok);
    // Each word belongs to one kind of line: "inconnu" to the fallback, "refus" to the listed 403.
    EXPECT_EQ(log.text().find("inconnu"), std::string::npos);
    EXPECT_EQ(log.text().find("refus"), std::string::npos);
}

TEST(ReadStatusTest, UnlistedStatusGivesOtherwiseAndItsLine)
{
    LogFile log;
    // 200 is Ok in the usual reading, but this call does not list it.
    EXPECT_EQ(deletion(200), ServerError);
    // 0 would be NoAnswer in the usual reading; not being listed, it takes the fallback as well.
    EXPECT_EQ(deletion(0), ServerError);
    const std::string text = log.text();
    EXPECT_NE(text.find("inconnu (fiid=7)"), std::string::npos);
    EXPECT_EQ(text.find("refus"), std::string::npos);
}

TEST(ReadStatusTest, KeyLineIsTranslatedFirst)
{
    LogFile log;
    EXPECT_EQ(deletion(402), PaymentRequired);
    // The raw key must be gone and its translation present, since either check alone could pass on
    // a wrong line.
    const std::string text = log.text();
    EXPECT_EQ(text.find("TV2_PAYMENT_REQUIRED"), std::string::npos);
    EXPECT_NE(
        text.find(internationalizationmanager::get_instance()->get_translation_for("TV2_PAYMENT_REQUIRED")),
        std::string::npos);
}

TEST(ReadStatusTest, OtherResultTypesReadTheSameWay)
{
    // With no label or lines given, only the result is chosen: a listed status gives its own
    // string, and 500 gives the fallback.
    EXPECT_EQ(read_status<std::string>(401, {{401, "401"}, {403, "403"}}, "no_connection"), "401");
    EXPECT_EQ(read_status<std::string>(500, {{401, "401"}, {403, "403"}}, "no_connection"), "no_connection");
}

} // namespace RUVED_UNITY_ID
