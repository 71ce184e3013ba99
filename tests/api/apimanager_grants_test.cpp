// Token grants after the platform signed in another account than the one
// configured: each refused grant makes the next one wait longer (doubling,
// up to a few minutes), so a browser that signs in the wrong account again
// and again is not asked for a token every few seconds.
#include "api/grantpacing.h"
#include "tests/api/apimanager_fixture.h"

#include <vector>

namespace RUVED_UNITY_ID {

namespace {

using namespace apitest;

class ApiManagerGrantsTest : public ApiManagerTest
{
protected:
    ApiManagerGrantsTest() { config.accountid = account.id + "0"; }
    void expect_refused(int times)
    {
        for (int i = 0; i < times; ++i)
            EXPECT_EQ(connect_in_worker(false), 5) << "attempt " << i;
    }
};

TEST_F(ApiManagerGrantsTest, GrantsAfterARefusedAccountChangeWaitDoublingPausesUpToAFewMinutes)
{
    LogFile log;
    expect_refused(8);
    EXPECT_EQ(platform.requests_to("/oauth2/token").size(), 8u) << "one grant per attempt";
    const std::vector<int> expected{5000, 10000, 20000, 40000, 80000, 160000, 180000};
    EXPECT_EQ(sleeps, expected) << "no pause before the first grant, then doubling up to the cap";
    EXPECT_EQ(grantpacing::longest_pause_ms, 180000);
    EXPECT_EQ(manager->get_connection_state(), 1u);
    const std::string text = log.text();
    EXPECT_NE(text.find("[OAUTH] error, changement de compte"), std::string::npos);
    EXPECT_NE(text.find("[API] connexion : compte refuse, nouvelle demande de token dans 5000 ms"),
              std::string::npos);
    EXPECT_NE(text.find("[API] connexion : compte refuse, nouvelle demande de token dans 180000 ms"),
              std::string::npos);
}

TEST_F(ApiManagerGrantsTest, AnAcceptedGrantEndsThePauses)
{
    expect_refused(2);
    config.accountid = account.id;
    ASSERT_EQ(connect_in_worker(false), 0);
    config.accountid = account.id + "0";
    expect_refused(2);
    const std::vector<int> expected{5000, 10000, 5000};
    EXPECT_EQ(sleeps, expected)
        << "after an accepted grant, the next refusal starts again from the first pause";
}

TEST_F(ApiManagerGrantsTest, TheStopOfTheProgramEndsThePauseAsNoSignIn)
{
    expect_refused(1);
    manager->sleep_for = [this](int ms) {
        sleeps.push_back(ms);
        stoprequest::instance().request();
    };
    const auto grants = platform.requests_to("/oauth2/token").size();
    EXPECT_EQ(connect_in_worker(true), 1);
    stoprequest::instance().reset();
    EXPECT_EQ(sleeps, std::vector<int>{5000});
    EXPECT_EQ(platform.requests_to("/oauth2/token").size(), grants) << "no grant after the stop";
}

} // namespace

} // namespace RUVED_UNITY_ID
