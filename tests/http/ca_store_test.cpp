// The authorities trusted by TLS connections are gathered once per process,
// not once per connection, and gathered again when they change; libcurl's
// own default authorities stay among them.
#include "http/ca_store.h"
#include "http/http_client.h"
#include "http/trust_store.h"
#include "tests/support/temp_env.h"
#include "tools/localplatform/https_test_server.h"
#include "tools/localplatform/test_ca.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <memory>
#include <openssl/x509_vfy.h>
#include <string>

namespace RUVED_UNITY_ID {

using namespace ruvedtest;

namespace {

class CaStoreTest : public ::testing::Test
{
protected:
    CaStoreTest() : server(&ca)
    {
        trust_store::add_test_authority(ca.ca_pem());
        server.set_handler([](const RecordedRequest&) { return ScriptedReply::ok("hello"); });
    }
    // The test authorities belong to the whole process, not to the fixture, so one left behind
    // would be trusted by later cases.
    ~CaStoreTest() override { trust_store::clear_test_authorities(); }

    // One GET on a client of its own, so on a new connection.
    unsigned int fresh_get()
    {
        http_client client;
        unsigned int id = 0;
        EXPECT_TRUE(client.async_request(id, server.base_url() + "/x", http_client::GET, nullptr, ""));
        client.process_requests();
        const std::unique_ptr<http_response> response(client.get_response(id));
        // 99 stands for a missing response, so it can be mistaken neither for success (0) nor for
        // the refused certificate (4).
        return response ? response->result : 99u;
    }

    // Must stay above the server, which is built from its address and, by reverse destruction
    // order, goes first.
    TestCertificateAuthority ca;
    LoopbackHttpsServer server;
};

std::size_t certificates_in(X509_STORE* store)
{
    std::size_t count = 0;
    // The stack still belongs to the store, so it is not freed here. A store can also hold
    // revocation lists, hence the type check.
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i)
        if (X509_OBJECT_get_type(sk_X509_OBJECT_value(objects, i)) == X509_LU_X509)
            ++count;
    return count;
}

std::size_t certificates_in(const std::string& pem)
{
    std::size_t count = 0;
    for (std::size_t at = pem.find("BEGIN CERTIFICATE"); at != std::string::npos;
         at = pem.find("BEGIN CERTIFICATE", at + 1))
        ++count;
    return count;
}

} // namespace

TEST_F(CaStoreTest, NewConnectionsGatherTheAuthoritiesOnlyOnce)
{
    const unsigned int before = ca_store::gatherings();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fresh_get(), 0u) << "connection " << i;
    EXPECT_EQ(server.connection_count(), 3);
    // The fixture's authority moved the texts: one gathering, for the first connection.
    EXPECT_EQ(ca_store::gatherings(), before + 1);
}

TEST_F(CaStoreTest, ChangedAuthoritiesAreGatheredAgainAndStillChecked)
{
    ASSERT_EQ(fresh_get(), 0u);
    // Read after the first connection, so its own gathering is left out. Clearing and adding then
    // cost one gathering each, at the next connection: before + 2.
    const unsigned int before = ca_store::gatherings();
    trust_store::clear_test_authorities();
    EXPECT_EQ(fresh_get(), 4u) << "the server's authority is no longer trusted";
    // Still the one request from before: the refused handshake ends the connection before a
    // request is sent.
    EXPECT_EQ(server.request_count(), 1u);
    trust_store::add_test_authority(ca.ca_pem());
    EXPECT_EQ(fresh_get(), 0u);
    EXPECT_EQ(ca_store::gatherings(), before + 2);
}

TEST_F(CaStoreTest, LibcurlsDefaultAuthoritiesAndOurBundleAreInTheStore)
{
    CURL* probe = curl_easy_init();
    ASSERT_NE(probe, nullptr);
    char* file = nullptr;
    curl_easy_getinfo(probe, CURLINFO_CAINFO, &file);
    // libcurl owns the string behind file, so the bundle is read before the handle is cleaned up.
    // Without a path, defaults stays empty and its count is 0.
    const std::string defaults = file ? read_file(file) : std::string();
    curl_easy_cleanup(probe);

    X509_STORE* store = ca_store::acquire();
    ASSERT_NE(store, nullptr);
    const std::size_t held = certificates_in(store);
    // acquire hands out a reference that the caller gives back; the count is taken before that.
    X509_STORE_free(store);
    EXPECT_GT(held, 0u);
    // Certificates found in both count once.
    EXPECT_GE(held, certificates_in(defaults));
    EXPECT_GE(held, certificates_in(trust_store::resource_bundle()) + 1) << "bundle and the test authority";
}

} // namespace RUVED_UNITY_ID
