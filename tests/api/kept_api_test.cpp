// A worker's kept client: its requests travel over one connection, and it
// takes the shared client again once the connection manager's version moves.
#include "api/kept_api.h"
#include "tests/api/apimanager_fixture.h"

#include <functional>
#include <memory>

namespace RUVED_UNITY_ID {

namespace {

using namespace apitest;

class KeptApiTest : public ApiManagerTest
{
protected:
    // A failed ASSERT in SetUp makes the test framework skip the test body, so the tests can count
    // on a signed-in manager.
    void SetUp() override
    {
        config.access_token = token;
        ASSERT_EQ(manager->connect(config, false), 0);
    }

    // The connection that carried the single request `ask` sends.
    int connection_of(const std::function<void()>& ask)
    {
        // The count before `ask` proves that exactly one request went out; with two, the last
        // connection would say nothing about the first.
        const std::size_t before = platform.requests().size();
        ask();
        const std::vector<RecordedRequest> after = platform.requests();
        EXPECT_EQ(after.size(), before + 1);
        // The EXPECT above does not stop the helper, so the empty case is kept away from back().
        return after.empty() ? -1 : after.back().connection;
    }

    void read_account(const apifunctions& api)
    {
        const std::unique_ptr<accountinfos> read(api.get_account_infos().first);
        EXPECT_TRUE(read);
    }
};

TEST_F(KeptApiTest, RequestsOfAKeptClientShareOneConnection)
{
    kept_api kept;
    const int first = connection_of([&] { read_account(kept.get()); });
    const int second = connection_of([&] { read_account(kept.get()); });
    EXPECT_EQ(second, first);
}

TEST_F(KeptApiTest, AFreshCopyPerRequestOpensAConnectionEachTime)
{
    const int first = connection_of([&] { read_account(manager->get_api()); });
    const int second = connection_of([&] { read_account(manager->get_api()); });
    // The counterpart of the test above: without it, equal connections there could simply mean
    // that every client shares one.
    EXPECT_NE(second, first);
}

TEST_F(KeptApiTest, KeptClientFollowsTheSharedOneWhenItsVersionMoves)
{
    kept_api kept;
    EXPECT_EQ(kept.get().get_token(), token);
    const int before = connection_of([&] { read_account(kept.get()); });
    // Changing this setting moves the manager's version while the account stays signed in, so only
    // the copy is replaced.
    manager->set_use_trash(false);
    const int after = connection_of([&] { read_account(kept.get()); });
    EXPECT_NE(after, before) << "a replaced copy starts with connections of its own";
    manager->disconnect(true);
    // No request is needed here: get() itself notices the new version.
    EXPECT_EQ(kept.get().get_token(), "") << "the signed-out client replaces the kept copy";
}

} // namespace

} // namespace RUVED_UNITY_ID
