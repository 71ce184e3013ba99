// The connection manager against the fake platform: sign-in through the
// browser and a second process, renewal, retries on an injected sleep, the
// shared client's version counter and the connection state.
#include "api/apimanager.h"
#include "platform/services.h"
#include "storage/databasesynchronisation.h"
#include "tests/api/api_fixture.h"
#include "tests/api/oauth_signin_support.h"

namespace {

using namespace apitest;

class ApiManagerTest : public PlatformTest
{
protected:
    ApiManagerTest()
    {
        qputenv("BRINDLECOVE_OAUTH_PORT", QByteArray::number(free_port()));
        browser = std::make_shared<FakeBrowser>(platform.tls(), platform.host(), platform.port());
        platform::services().set_desktop(browser);
        oauthdialogs::set_instance(nullptr);
        apimanager::dispose();
        manager = apimanager::get_instance();
        manager->sleep_for = [this](int ms) { sleeps.push_back(ms); };
        manager->oauth_wait_ms = 30000;
        config.apiHost = platform.host();
        config.useSsl = platform.tls();
        config.port = platform.port();
        config.accountid = account.id;
    }
    ~ApiManagerTest() override
    {
        browser->join();
        apimanager::dispose();
        // The stores follow this test's home: the next test gets its own.
        configurationmanager::dispose();
        databasesynchronisation::dispose();
        platform::services().reset();
        qunsetenv("BRINDLECOVE_OAUTH_PORT");
    }
    // Runs connect on a worker thread while this thread serves the sign-in.
    int connect_in_worker(bool retry)
    {
        std::atomic<bool> done{false};
        int result = -1;
        std::thread worker([&] {
            result = manager->connect(config, retry);
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        worker.join();
        browser->join();
        QCoreApplication::processEvents();
        return result;
    }
    unsigned int current_version()
    {
        unsigned int version = 0;
        apifunctions copy;
        manager->get_api(version, copy);
        return version;
    }

    std::shared_ptr<FakeBrowser> browser;
    apimanager* manager = nullptr;
    userconfig config;
    std::vector<int> sleeps;
};

TEST_F(ApiManagerTest, NoConfigurationSendsNothing)
{
    const auto before = platform.requests().size();
    EXPECT_EQ(manager->connect(nullptr, nullptr, false), 5);
    EXPECT_EQ(platform.requests().size(), before);
}

TEST_F(ApiManagerTest, SignInThroughTheBrowserConnects)
{
    ASSERT_EQ(connect_in_worker(false), 0);
    EXPECT_EQ(platform.requests_to("/oauth2/authorize").size(), 1u);
    EXPECT_EQ(manager->get_connection_state(), 4u) << "connected, no active task";
    manager->set_one_or_more_task_active(true);
    EXPECT_EQ(manager->get_connection_state(), 0u);
    manager->set_paused(true);
    EXPECT_EQ(manager->get_connection_state(), 3u);
    EXPECT_EQ(current_version(), 2u);
    EXPECT_FALSE(manager->get_api().get_token().empty());
    EXPECT_EQ(manager->get_account().id, account.id);
}

TEST_F(ApiManagerTest, RefusedRenewalIsFollowedByExactlyOneInteractiveSignIn)
{
    config.refresh_token = "stale";
    platform.script("POST", "/oauth2/token", {FaultStep::answer(401)});
    ASSERT_EQ(connect_in_worker(false), 0);
    EXPECT_EQ(platform.requests_to("/oauth2/authorize").size(), 1u);
    EXPECT_EQ(platform.requests_to("/oauth2/token").size(), 2u);
}

TEST_F(ApiManagerTest, RetryDelaysGrowByHalfASecondAndCapAtOneMinute)
{
    platform.set_version("8");
    manager->sleep_for = [this](int ms) {
        sleeps.push_back(ms);
        if (sleeps.size() == 125)
            platform.set_version("7.1.0");
    };
    ASSERT_EQ(connect_in_worker(true), 0);
    ASSERT_EQ(sleeps.size(), 125u);
    for (std::size_t i = 0; i < sleeps.size(); ++i)
        EXPECT_EQ(sleeps[i], std::min<int>(500 * static_cast<int>(i + 1), 60000)) << i;
}

TEST_F(ApiManagerTest, WithoutRetryAFailureEndsAtOnce)
{
    platform.set_version("7.0");
    EXPECT_EQ(connect_in_worker(false), 8);
    EXPECT_TRUE(sleeps.empty());
    EXPECT_EQ(manager->get_connection_state(), 1u) << "a failed connect leaves the state";
    EXPECT_EQ(current_version(), 1u);
}

TEST_F(ApiManagerTest, ConcurrentConnectReturnsOneAtOnce)
{
    browser->follow = false;
    manager->oauth_wait_ms = 3000;
    std::atomic<bool> done{false};
    int first = -1;
    std::thread worker([&] {
        first = manager->connect(config, false);
        done = true;
    });
    while (browser->opened().empty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    int second = -1;
    std::thread other([&] { second = manager->connect(config, false); });
    other.join();
    EXPECT_EQ(second, 1);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    EXPECT_EQ(first, 1) << "time-out of the sign-in";
}

TEST_F(ApiManagerTest, VersionCounterAndDisconnect)
{
    config.access_token = token;
    ASSERT_EQ(manager->connect(config, false), 0) << "a valid token needs no sign-in";
    EXPECT_TRUE(platform.requests_to("/oauth2/authorize").empty());
    unsigned int version = current_version();
    apifunctions copy;
    copy.set_token("mine");
    manager->get_api(version, copy);
    EXPECT_EQ(copy.get_token(), "mine") << "unchanged version: copy untouched";
    manager->disconnect(false);
    EXPECT_EQ(current_version(), version);
    EXPECT_EQ(manager->get_connection_state(), 1u);
    EXPECT_TRUE(manager->get_account().id.empty());
    manager->set_use_trash(false);
    EXPECT_EQ(current_version(), version + 1);
    manager->disconnect(true);
    EXPECT_EQ(current_version(), version + 2);
    EXPECT_EQ(manager->get_api().get_token(), "");
}

} // namespace
