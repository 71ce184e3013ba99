// Every call has a deadline: a call the server holds open ends within it and
// the log says which call and why; a transfer that keeps moving is not cut.
#include "MiscClasses/logger.h"
#include "http/http_client.h"
#include "http/trust_store.h"
#include "tests/http/trickling_reply.h"
#include "tests/support/temp_env.h"
#include "tools/localplatform/https_test_server.h"
#include "tools/localplatform/test_ca.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

namespace RUVED_UNITY_ID {

using namespace ruvedtest;

namespace {

class HttpDeadlineTest : public ::testing::Test
{
protected:
    HttpDeadlineTest() : server(&ca)
    {
        trust_store::add_test_authority(ca.ca_pem());
        EXPECT_TRUE(logger::get_instance()->set_logging_to_file(dir.child("log.txt")));
        logger::get_instance()->set_loggingLevel(LoggingLevel::ALL);
    }
    ~HttpDeadlineTest() override
    {
        logger::dispose();
        trust_store::clear_test_authorities();
    }

    // The answer and how long the call took.
    std::pair<std::unique_ptr<http_response>, std::chrono::milliseconds> get(http_client& client,
                                                                             const std::string& path)
    {
        const auto began = std::chrono::steady_clock::now();
        unsigned int id = 0;
        EXPECT_TRUE(
            client.async_request(id, server.base_url() + path, http_client::GET, nullptr, std::string()));
        client.process_requests();
        std::unique_ptr<http_response> answer(client.get_response(id));
        return {std::move(answer), std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - began)};
    }
    std::string log_text()
    {
        logger::dispose();
        std::ifstream in(dir.child("log.txt"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void hold_every_answer()
    {
        server.set_handler([](const RecordedRequest&) {
            ScriptedReply r;
            r.stall = true;
            return r;
        });
    }

    TestCertificateAuthority ca;
    LoopbackHttpsServer server;
    TempDir dir;
};

} // namespace

TEST_F(HttpDeadlineTest, AHeldListingEndsAtItsTimeOutAndTheLogNamesTheCall)
{
    hold_every_answer();
    http_client client;
    client.set_adaptative_timeout(1, 1, 3);
    const auto [answer, took] = get(client, "/api/folder/7?depth=1&_query=folder.name");
    EXPECT_EQ(answer->result, 1u) << "a time-out";
    EXPECT_LT(took, std::chrono::seconds(10));
    const std::string text = log_text();
    EXPECT_NE(text.find("[HTTP] GET /api/folder/7 : delai de 1 s depasse, appel abandonne"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("depth=1"), std::string::npos) << "the query stays out of the log";
}

TEST_F(HttpDeadlineTest, ACallWithoutTimeOutEndsAtTheCallDeadline)
{
    hold_every_answer();
    http_client client;
    client.set_call_deadline(1);
    const auto [answer, took] = get(client, "/api/sync/held");
    EXPECT_EQ(answer->result, 1u) << "a time-out, not a stop";
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::seconds(10));
    http_client copy(client);
    EXPECT_EQ(get(copy, "/api/sync/held").first->result, 1u) << "copies keep the deadline";
    EXPECT_NE(log_text().find("[HTTP] GET /api/sync/held : delai de 1 s depasse, appel abandonne"),
              std::string::npos);
}

TEST_F(HttpDeadlineTest, ATransferThatKeepsMovingOutlastsTheDeadline)
{
    // Two and a half seconds of answer, a piece every 50 ms, with a one-second deadline.
    server.set_handler([](const RecordedRequest&) { return trickling(200 * 1024, 4096, 50); });
    http_client client;
    client.set_call_deadline(1);
    const auto [answer, took] = get(client, "/download");
    EXPECT_EQ(answer->result, 0u);
    EXPECT_EQ(answer->body.size(), 200u * 1024u);
    EXPECT_GT(took, std::chrono::seconds(2)) << "longer than the deadline";
    EXPECT_EQ(log_text().find("depasse"), std::string::npos);
}

TEST_F(HttpDeadlineTest, ALateAnswerWithinTheDeadlineIsRead)
{
    ScriptedReply late = ScriptedReply::ok("late");
    late.delay_ms = 1500;
    server.push_reply(late);
    http_client client;
    client.set_call_deadline(4);
    const auto [answer, took] = get(client, "/poll");
    EXPECT_EQ(answer->result, 0u);
    EXPECT_EQ(answer->body, "late");
}

} // namespace RUVED_UNITY_ID
