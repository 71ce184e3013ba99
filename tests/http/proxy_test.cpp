#include "http/http_client.h"
#include "http/proxy.h"
#include "http/proxy_methods.h"
#include "http/trust_store.h"
#include "tools/localplatform/https_test_server.h"
#include "tests/support/loopback_proxy.h"
#include "tests/support/temp_env.h"
#include "tools/localplatform/test_ca.h"

#include <gtest/gtest.h>
#include <memory>

namespace RUVED_UNITY_ID {

using namespace ruvedtest;

namespace {

class ProxyTest : public ::testing::Test
{
protected:
    ProxyTest()
        : server(&ca), http_proxy_env("http_proxy", std::nullopt),
          https_proxy_env("https_proxy", std::nullopt), all_proxy_env("all_proxy", std::nullopt),
          no_proxy_env("no_proxy", std::nullopt)
    {
        trust_store::add_test_authority(ca.ca_pem());
        server.set_handler([](const RecordedRequest&) {
            return ScriptedReply::ok("{}").with_header("X-Brindlecove-Version", "2");
        });
        target.set_proxy("previous.proxy", 9999, 1, "", "");
    }

    std::string test_url(const std::string& host = "127.0.0.1") const
    {
        return server.base_url(host) + "/api/publicconfig";
    }

    static userconfig::ProxyConfig saved(unsigned int port, unsigned int type = 1)
    {
        userconfig::ProxyConfig settings;
        settings.useproxy = true;
        settings.proxyhost = "127.0.0.1";
        settings.proxyport = port;
        settings.proxytype = type;
        return settings;
    }

    TestCertificateAuthority ca;
    LoopbackHttpsServer server;
    ScopedEnv http_proxy_env, https_proxy_env, all_proxy_env, no_proxy_env;
    http_client target;
};

} // namespace

TEST_F(ProxyTest, NoProxyChosenClearsTheClient)
{
    userconfig::ProxyConfig settings;
    Proxy::applyConfig(settings, target, test_url(), "X-Brindlecove-Version");
    EXPECT_EQ(target.get_proxy_host(), "");
    EXPECT_EQ(server.request_count(), 0u) << "no test request";
}

TEST_F(ProxyTest, SavedProxyIsSetOnlyWhenThePlatformAnswersThroughIt)
{
    LoopbackHttpProxy proxy;
    proxy.require_credentials("user", "p@ss");
    userconfig::ProxyConfig settings = saved(proxy.port());
    settings.proxyuser = "user";
    settings.proxypass = "p@ss";
    Proxy::applyConfig(settings, target, test_url(), "X-Brindlecove-Version");
    EXPECT_EQ(target.get_proxy_host(), "127.0.0.1");
    EXPECT_EQ(target.get_proxy_port(), proxy.port());
    EXPECT_EQ(target.get_proxy_user(), "user");
    ASSERT_FALSE(proxy.request_lines().empty());
    EXPECT_EQ(proxy.request_lines().back(),
              "CONNECT 127.0.0.1:" + std::to_string(server.port()) + " HTTP/1.1");
    EXPECT_EQ(server.request_count(), 1u);
    EXPECT_EQ(settings.proxyhost, "127.0.0.1") << "the caller's settings are not changed";

    // Wrong credentials: the proxy refuses, the client's proxy is cleared.
    settings.proxypass = "wrong";
    Proxy::applyConfig(settings, target, test_url(), "X-Brindlecove-Version");
    EXPECT_EQ(target.get_proxy_host(), "");
}

TEST_F(ProxyTest, HeaderMustMatchItsCase)
{
    server.set_handler([](const RecordedRequest&) {
        return ScriptedReply::ok("{}").with_header("x-brindlecove-version", "2");
    });
    LoopbackHttpProxy proxy;
    Proxy::applyConfig(saved(proxy.port()), target, test_url(), "X-Brindlecove-Version");
    EXPECT_EQ(server.request_count(), 1u);
    EXPECT_EQ(target.get_proxy_host(), "");
}

TEST_F(ProxyTest, SavedSettingsVersusTheEnvironment)
{
    LoopbackHttpProxy from_environment, from_settings;
    ScopedEnv env("http_proxy", "http://127.0.0.1:" + std::to_string(from_environment.port()));
    userconfig::ProxyConfig settings = saved(from_settings.port());
    Proxy::applyConfig(settings, target, test_url(), "X-Brindlecove-Version");
    EXPECT_EQ(target.get_proxy_port(), from_settings.port());
    EXPECT_EQ(from_environment.request_lines().size(), 0u);
    EXPECT_EQ(from_settings.request_lines().size(), 1u);

    settings.proxyauto = true;
    Proxy::applyConfig(settings, target, test_url(), "X-Brindlecove-Version");
    EXPECT_EQ(target.get_proxy_port(), from_environment.port());
    EXPECT_EQ(target.get_proxy_type(), 1);
    EXPECT_EQ(from_environment.request_lines().size(), 1u);
}

TEST_F(ProxyTest, SystemWithoutProxyClearsAPreviousOne)
{
    userconfig::ProxyConfig settings;
    settings.useproxy = true;
    settings.proxyauto = true;
    Proxy::applyConfig(settings, target, test_url(), "X-Brindlecove-Version");
    EXPECT_EQ(server.request_count(), 1u) << "tested directly";
    EXPECT_EQ(target.get_proxy_host(), "");
}

TEST_F(ProxyTest, SocksVariantsAreTriedInOrderOnlyForDetectedProxies)
{
    RecordingSocksServer socks;
    ScopedEnv env("https_proxy", "socks5://127.0.0.1:" + std::to_string(socks.port()));
    userconfig::ProxyConfig settings;
    settings.useproxy = true;
    settings.proxyauto = true;
    Proxy::applyConfig(settings, target, test_url("localhost"), "X-Brindlecove-Version");
    EXPECT_EQ(socks.variants(), (std::vector<std::string>{"socks5-ip", "socks5-name", "socks4a", "socks4"}));
    EXPECT_EQ(target.get_proxy_host(), "");

    RecordingSocksServer saved_socks;
    Proxy::applyConfig(saved(saved_socks.port(), 4), target, test_url("localhost"), "X-Brindlecove-Version");
    EXPECT_EQ(saved_socks.variants(), (std::vector<std::string>{"socks5-ip"}));
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(ProxyTest, SavedPacTypeClearsWithoutRequest)
{
    userconfig::ProxyConfig settings = saved(8080, 6);
    Proxy::applyConfig(settings, target, test_url(), "X-Brindlecove-Version");
    EXPECT_EQ(target.get_proxy_host(), "");
    EXPECT_EQ(server.request_count(), 0u);
}

TEST(ProxyParse, ProxyTexts)
{
    struct Case
    {
        const char* text;
        bool ok;
        unsigned int type;
        const char* host;
        unsigned int port;
        const char* user;
        const char* password;
    } cases[] = {
        {"socks5://alice:secret@proxy.example:1080", true, 4, "proxy.example", 1080, "alice", "secret"},
        {"socks4a=http://proxy.example:3128", true, 3, "proxy.example", 3128, "", ""},
        {"proxy.example", true, 1, "proxy.example", 1080, "", ""},
        {"http://:3128", false, 0, "", 0, "", ""},
    };
    for (const Case& c : cases) {
        userconfig::ProxyConfig settings;
        EXPECT_EQ(Proxy::parse(settings, c.text), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_FALSE(settings.useproxy);
            continue;
        }
        EXPECT_TRUE(settings.useproxy);
        EXPECT_EQ(settings.proxytype, c.type) << c.text;
        EXPECT_EQ(settings.proxyhost, c.host);
        EXPECT_EQ(settings.proxyport, c.port);
        EXPECT_EQ(settings.proxyuser, c.user);
        EXPECT_EQ(settings.proxypass, c.password);
    }
}

TEST(ProxyMethods, UrlsBothWays)
{
    EXPECT_EQ(proxy_methods::proxy_to_url("h", 8080, 4, "bob", "pw", true), "socks5://bob:xxxxx@h:8080");
    EXPECT_EQ(proxy_methods::proxy_to_url("h", 8080, 5, "bob", "pw", false), "socks5h://bob:pw@h:8080");
    EXPECT_EQ(proxy_methods::proxy_to_url("h", 3128, 1, "", "pw", true), "http://h:3128");
    std::string scheme, user, password, host;
    unsigned int port = 7;
    EXPECT_TRUE(proxy_methods::parse_proxy_url("SOCKS5://Bob:Pw@Proxy.Local:1080", scheme, user, password,
                                               host, port));
    EXPECT_EQ(scheme, "socks5");
    EXPECT_EQ(user, "bob");
    EXPECT_EQ(password, "pw");
    EXPECT_EQ(host, "proxy.local");
    EXPECT_EQ(port, 1080u);
    EXPECT_TRUE(proxy_methods::parse_proxy_url("proxy", scheme, user, password, host, port));
    EXPECT_EQ(port, 0u);
    EXPECT_FALSE(proxy_methods::parse_proxy_url("my-proxy:8080", scheme, user, password, host, port));
    EXPECT_FALSE(proxy_methods::parse_proxy_url("my_proxy", scheme, user, password, host, port));
    EXPECT_EQ(host, "");
}

TEST(ProxyMethods, ApplyWithoutTest)
{
    http_client client;
    userconfig::ProxyConfig settings;
    settings.useproxy = true;
    settings.proxyhost = "p.example";
    settings.proxyport = 3128;
    settings.proxytype = 2;
    proxy_methods::apply_proxy_config(settings, client, "https://x", "");
    EXPECT_EQ(client.get_proxy_host(), "p.example");
    EXPECT_EQ(client.get_proxy_type(), 2);
    settings.proxyauto = true; // automatic detection is not available: cleared
    proxy_methods::apply_proxy_config(settings, client, "https://x", "");
    EXPECT_EQ(client.get_proxy_host(), "");
}

} // namespace RUVED_UNITY_ID
