// The connection manager's proxy: tried with the platform's probe before a
// connection, used by the shared client only when the platform answers
// through it, and replaced (with a new version) by set_proxy.
#include "tests/api/apimanager_fixture.h"
#include "tests/support/loopback_proxy.h"

#include <algorithm>

namespace RUVED_UNITY_ID {

namespace {

using namespace apitest;

// Describes a manual HTTP proxy on loopback. The user and password keep their defaults, so a test
// of a proxy with credentials fills them in afterwards.
userconfig::ProxyConfig saved_proxy(unsigned short port)
{
    userconfig::ProxyConfig proxy;
    proxy.useproxy = true;
    proxy.proxyauto = false;
    proxy.proxyhost = "127.0.0.1";
    proxy.proxyport = port;
    proxy.proxytype = 1; // HTTP
    return proxy;
}

class ApiManagerProxyTest : public ApiManagerTest
{
protected:
    // Counts the request lines that match the platform's port exactly, so a tunnel to another
    // destination does not add to the result. Tests compare the count before and after a call,
    // because the probe has already left a tunnel of its own.
    std::size_t tunnels() const
    {
        const auto lines = proxy.request_lines();
        const std::string tunnel = "CONNECT 127.0.0.1:" + std::to_string(platform.port()) + " HTTP/1.1";
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), tunnel));
    }
    // One account read with a fresh copy of the shared client.
    bool read_account_with_shared_client()
    {
        const std::unique_ptr<accountinfos> read(manager->get_api().get_account_infos().first);
        return read != nullptr;
    }

    ruvedtest::LoopbackHttpProxy proxy;
};

TEST_F(ApiManagerProxyTest, ConnectProbesTheSavedProxyAndGoesThroughIt)
{
    // The access token given here lets connect run on the test thread, with no browser and no
    // event loop to serve.
    config.proxy = saved_proxy(proxy.port());
    config.access_token = token;
    ASSERT_EQ(manager->connect(config, false), 0);

    // The probe: the platform address and "proxy_detect", one "/" between.
    const auto probes = platform.requests_to("/proxy_detect");
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0].target, "/proxy_detect");
    EXPECT_EQ(probes[0].method, "GET");
    EXPECT_GE(tunnels(), 2u) << "the probe and the account checks went through the proxy";

    const std::size_t before = tunnels();
    ASSERT_TRUE(read_account_with_shared_client());
    EXPECT_GT(tunnels(), before) << "the shared client uses the proxy";
}

TEST_F(ApiManagerProxyTest, AProxyThePlatformDoesNotAnswerThroughIsNotUsed)
{
    // The proxy accepts only "right" while the configuration sends "wrong", so the probe reaches
    // the proxy but never the platform. The two expectations after connect check both halves.
    proxy.require_credentials("proxyuser", "right");
    config.proxy = saved_proxy(proxy.port());
    config.proxy.proxyuser = "proxyuser";
    config.proxy.proxypass = "wrong";
    config.access_token = token;
    ASSERT_EQ(manager->connect(config, false), 0) << "connected without the proxy";
    EXPECT_FALSE(proxy.request_lines().empty()) << "the probe tried it";
    EXPECT_TRUE(platform.requests_to("/proxy_detect").empty());

    // The refused probe already left lines in the proxy, so the test looks for an unchanged count,
    // not an empty list.
    const std::size_t before = proxy.request_lines().size();
    ASSERT_TRUE(read_account_with_shared_client());
    EXPECT_EQ(proxy.request_lines().size(), before);
}

TEST_F(ApiManagerProxyTest, SetProxyReplacesTheSharedClientsProxyUnderANewVersion)
{
    config.access_token = token;
    ASSERT_EQ(manager->connect(config, false), 0);
    // This number is kept as the worker's view of the client. Once set_proxy raises the counter,
    // it lags by one, and that lag makes the later get_api refill the copy and update the number.
    unsigned int version = current_version();
    apifunctions copy;
    manager->get_api(version, copy);
    EXPECT_TRUE(proxy.request_lines().empty());

    config.proxy = saved_proxy(proxy.port());
    manager->set_proxy(config);
    EXPECT_EQ(current_version(), version + 1);
    EXPECT_EQ(platform.requests_to("/proxy_detect").size(), 1u);
    // A worker's stale copy is refreshed and goes through the proxy.
    manager->get_api(version, copy);
    EXPECT_EQ(version, current_version());
    const std::size_t before = tunnels();
    const std::unique_ptr<accountinfos> read(copy.get_account_infos().first);
    ASSERT_TRUE(read != nullptr);
    EXPECT_GT(tunnels(), before);

    // A default proxy configuration turns the proxy off. The version was brought up to date by the
    // get_api above, so one more step is expected here too.
    config.proxy = userconfig::ProxyConfig();
    manager->set_proxy(config);
    EXPECT_EQ(current_version(), version + 1);
    const std::size_t after = proxy.request_lines().size();
    ASSERT_TRUE(read_account_with_shared_client());
    EXPECT_EQ(proxy.request_lines().size(), after) << "no proxy any more";
}

} // namespace

} // namespace RUVED_UNITY_ID
