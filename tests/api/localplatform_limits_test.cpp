// The local platform refuses what would make it allocate without bound or
// loop: a body announced larger than its limit, a saved tree where a node is
// its own ancestor, ids so large that the next one would wrap.
#include "tests/api/api_fixture.h"
#include "tests/api/platform_process.h"
#include "tests/support/case_name.h"
#include "tools/localplatform/https_test_server.h"
#include "tools/localplatform/platform_state.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <functional>
#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

using namespace apitest;

namespace {

// The refused requests send headers only, so a reply shows that the server decides on
// Content-Length without waiting for a body. With a limit of 16, 17 announced bytes are refused
// and 16 are taken: the bound is inclusive.
TEST(LocalPlatformLimits, ABodyAnnouncedBeyondTheLimitIsRefusedBeforeItsMemoryIsTaken)
{
    LoopbackHttpsServer server(nullptr);
    // Answers 200 to whatever reaches it, so a 413 has to come from the server's own size check.
    server.set_handler([](const RecordedRequest&) { return ScriptedReply::ok("fine"); });

    // A terabyte announced: reserving it would end the platform.
    const std::string refused = raw_exchange(
        server.port(), "PUT /api/file/1/upload HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000000\r\n\r\n");
    // rfind from position 0 can match only at the start, which makes this a prefix test on the
    // status line.
    EXPECT_EQ(refused.rfind("HTTP/1.1 413", 0), 0u) << refused;

    server.set_body_limit(16);
    EXPECT_EQ(raw_exchange(server.port(), "PUT /x HTTP/1.1\r\nHost: x\r\nContent-Length: 17\r\n\r\n")
                  .rfind("HTTP/1.1 413", 0),
              0u);
    const std::string within = raw_exchange(
        server.port(), "PUT /x HTTP/1.1\r\nHost: x\r\nContent-Length: 16\r\nConnection: close\r\n\r\n"
                       "0123456789012345");
    EXPECT_EQ(within.rfind("HTTP/1.1 200", 0), 0u) << within;
    // One request, not three: the refused ones are not recorded. The ASSERT protects the front()
    // below from an empty list.
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.requests().front().body, "0123456789012345");
}

// 2^64 - 1, the largest 64-bit unsigned value: adding 1 to it gives 0.
constexpr std::uint64_t near_wrap = 18446744073709551615ULL;

struct StateCase
{
    std::string name;
    // Changes the saved state (its nodes by id, the document itself).
    std::function<void(rapidjson::Document&, std::uint64_t box, std::uint64_t doc)> attack;
    // Text that the load error must contain, so a refusal for another reason fails the case.
    std::string why;
};
API_CASE_PRINTER(StateCase)

rapidjson::Value& node_of(rapidjson::Document& state, std::uint64_t id)
{
    // Returns a reference into the document itself, so a change made through it ends up in the
    // text written back to the file.
    for (rapidjson::Value& node : state["nodes"].GetArray())
        if (node["id"].GetUint64() == id)
            return node;
    throw std::runtime_error("no node " + std::to_string(id));
}

class LocalPlatformStateAttack : public ::testing::TestWithParam<StateCase>
{
};

// Saves a small tree, Box with Inner inside it, checks that the file loads, then edits its JSON
// and expects the next load to fail for the stated reason. A new platform is built for each step,
// so the tree has to come from the saved file.
TEST_P(LocalPlatformStateAttack, IsRefusedAtLoad)
{
    TempDir data;
    const std::string file = platform_state::file_of(data.path());
    FakePlatform::Options options;
    options.tls = false;
    options.data_dir = data.path();
    std::uint64_t box = 0;
    std::uint64_t doc = 0;
    {
        FakePlatform platform(options);
        FakeAccount wanted;
        wanted.login = "bob";
        const FakeAccount bob = platform.add_account(wanted);
        box = platform.tree().add_folder(bob.roots.front(), "Box", bob.id);
        doc = platform.tree().add_folder(box, "Inner", bob.id);
        ASSERT_TRUE(platform_state::save(platform, file));
    }
    {
        // The untouched state loads: the refusal below comes from the attack.
        FakePlatform platform(options);
        std::string why;
        ASSERT_TRUE(platform_state::load(platform, file, why)) << why;
    }
    rapidjson::Document state;
    state.Parse(ruvedtest::read_file(file).c_str());
    // A failed parse leaves the document null, and the member lookups in the case's change need an
    // object.
    ASSERT_TRUE(state.IsObject());
    GetParam().attack(state, box, doc);
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    state.Accept(writer);
    ruvedtest::write_file(file, text.GetString());

    FakePlatform platform(options);
    std::string why;
    EXPECT_FALSE(platform_state::load(platform, file, why));
    EXPECT_NE(why.find(GetParam().why), std::string::npos) << why;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LocalPlatformStateAttack,
    ::testing::Values(StateCase{"ANodeThatIsItsOwnParent",
                                [](rapidjson::Document& s, std::uint64_t box, std::uint64_t) {
                                    // The shortest loop: going from Box to its parent leads
                                    // straight back to Box.
                                    node_of(s, box)["parent_id"].SetUint64(box);
                                },
                                "is its own ancestor"},
                      StateCase{"TwoNodesThatAreEachOthersParent",
                                [](rapidjson::Document& s, std::uint64_t box, std::uint64_t doc) {
                                    // Inner already has Box as its parent, so this one change
                                    // closes the loop Box, Inner, Box.
                                    node_of(s, box)["parent_id"].SetUint64(doc);
                                },
                                "is its own ancestor"},
                      StateCase{"ANodeIdThatWouldWrapTheNextOne",
                                [](rapidjson::Document& s, std::uint64_t, std::uint64_t doc) {
                                    // Inner has no children, so no parent_id is left pointing at
                                    // its old id and the range is what the load has to object to.
                                    node_of(s, doc)["id"].SetUint64(near_wrap);
                                },
                                "node id out of range"},
                      StateCase{"ANextNodeIdNearTwoToThe64",
                                [](rapidjson::Document& s, std::uint64_t, std::uint64_t) {
                                    // The nodes keep their valid ids here; only the counter is at
                                    // the top of its range.
                                    s["next_node_id"].SetUint64(near_wrap);
                                },
                                "next id out of range"},
                      StateCase{"ANextEventIdNearTwoToThe64",
                                [](rapidjson::Document& s, std::uint64_t, std::uint64_t) {
                                    s["next_event_id"].SetUint64(near_wrap);
                                },
                                "event id out of range"}),
    API_CASE_NAMES);

} // namespace

} // namespace RUVED_UNITY_ID
