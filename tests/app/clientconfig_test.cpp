// The configuration run.sh records before the client's first start: which
// platform addresses it takes, and that it writes only a fresh configuration.
#include "storage/databasesynchronisation.h"
#include "storage/userconfig.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_env.h"
#include "tools/firstrun/clientconfig.h"

#include <gtest/gtest.h>
#include <memory>

namespace RUVED_UNITY_ID {

namespace {

using ruvedtest::FakeHome;

// Host, port and tls are compared only for an address that is taken; the refused rows fill them
// with placeholders.
struct AddressCase
{
    std::string name;
    std::string url;
    bool taken;
    std::string host;
    unsigned int port;
    bool tls;
};

class PlatformAddress : public ::testing::TestWithParam<AddressCase>
{
};

TEST_P(PlatformAddress, OnlyHttpsOrLoopbackHttpWithoutPath)
{
    const AddressCase& c = GetParam();
    clientconfig::address out;
    std::string why;
    EXPECT_EQ(clientconfig::parse(c.url, out, why), c.taken) << why;
    // A refusal must give a reason. The parsed address is not looked at then, so nothing is
    // promised about its content.
    if (!c.taken) {
        EXPECT_FALSE(why.empty());
        return;
    }
    EXPECT_EQ(out.host, c.host);
    EXPECT_EQ(out.port, c.port);
    EXPECT_EQ(out.tls, c.tls);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlatformAddress,
    ::testing::Values(
        AddressCase{"HttpsDefaultPort", "https://cloud.example.com", true, "cloud.example.com", 443, true},
        AddressCase{"HttpsOwnPort", "https://cloud.example.com:8443/", true, "cloud.example.com", 8443, true},
        AddressCase{"HttpLoopback", "http://127.0.0.1:8780", true, "127.0.0.1", 8780, false},
        AddressCase{"HttpLocalhost", "http://localhost:8780", true, "localhost", 8780, false},
        AddressCase{"HttpToAnotherMachine", "http://cloud.example.com", false, "", 0, false},
        AddressCase{"OtherScheme", "ftp://127.0.0.1", false, "", 0, false},
        AddressCase{"WithAPath", "https://cloud.example.com/api", false, "", 0, false},
        AddressCase{"WithUserInformation", "https://me:pw@cloud.example.com", false, "", 0, false},
        AddressCase{"NotAnAddress", "127.0.0.1:8780", false, "", 0, false}),
    ruvedtest::CaseName());

// One test walks through a configuration's whole life, because each call to apply is judged
// against what the earlier ones stored. The steps cannot be reordered or split without rebuilding
// that state.
TEST(ClientConfig, WritesAFreshConfigurationWithItsFirstTaskOnceAndNeverAnother)
{
    FakeHome home;
    // Drops a database instance left from before, so that the next get_instance opens one under
    // the fake home.
    databasesynchronisation::dispose();
    clientconfig::address local;
    std::string why;
    ASSERT_TRUE(clientconfig::parse("http://127.0.0.1:8780", local, why));
    // Starts at a value that no step produces, so the 1 expected after writing must have been set
    // by apply.
    std::size_t tasks = 9;
    std::string configured;
    // Without a first task a fresh configuration is refused, and nothing is stored, not even the
    // address or the user name.
    EXPECT_EQ(clientconfig::apply(local, "demo", {}, tasks, configured), clientconfig::outcome::no_task);
    EXPECT_EQ(databasesynchronisation::get_instance()->get_config(), nullptr) << "nothing written";

    const clientconfig::first_task task{home.home() + "/Sync", 7};
    EXPECT_EQ(clientconfig::apply(local, "demo", task, tasks, configured), clientconfig::outcome::written);
    EXPECT_EQ(tasks, 1u);
    EXPECT_EQ(configured, "http://127.0.0.1:8780");
    const std::unique_ptr<userconfig> stored = databasesynchronisation::get_instance()->get_config();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->apiHost, "127.0.0.1");
    EXPECT_EQ(stored->port, 8780u);
    EXPECT_FALSE(stored->useSsl);
    EXPECT_EQ(stored->username, "demo");
    ASSERT_EQ(stored->tasks.size(), 1u);
    EXPECT_EQ(stored->tasks.front().local_folder, task.local_folder);
    EXPECT_EQ(stored->tasks.front().remote_folder_id, 7);
    EXPECT_EQ(stored->tasks.front().sync_mode, syncmode::TwoWays);
    EXPECT_EQ(stored->tasks.front().override_mode, brinx::override_mode::OverrideAuto);
    // The remote folder is stored in two places, in the task and in the task's list of
    // synchronised folders, and both must say 7.
    EXPECT_EQ(databasesynchronisation::get_instance()->getSyncFolders(stored->tasks.front().id),
              QList<long long>{7});

    // Later runs change nothing, for this platform or another one.
    EXPECT_EQ(clientconfig::apply(local, "demo", {home.home() + "/Other", 9}, tasks, configured),
              clientconfig::outcome::same_platform);
    clientconfig::address other;
    ASSERT_TRUE(clientconfig::parse("https://cloud.example.com", other, why));
    // Another platform is refused even with a complete task. The configured address that comes
    // back is the stored one, not the one asked for, so a caller can name what is in the way.
    EXPECT_EQ(clientconfig::apply(other, "me", task, tasks, configured),
              clientconfig::outcome::other_platform);
    EXPECT_EQ(configured, "http://127.0.0.1:8780");
    const std::unique_ptr<userconfig> after = databasesynchronisation::get_instance()->get_config();
    ASSERT_NE(after, nullptr);
    ASSERT_EQ(after->tasks.size(), 1u);
    EXPECT_EQ(after->tasks.front().remote_folder_id, 7);

    // The same local platform over TLS keeps the configuration and its task,
    // and never goes back to plain HTTP.
    clientconfig::address secured;
    ASSERT_TRUE(clientconfig::parse("https://127.0.0.1:8780", secured, why));
    // Host and port are the same and only TLS is new, so this counts as the same platform and the
    // stored address is upgraded. The empty task is no obstacle here, as a configuration already
    // exists.
    EXPECT_EQ(clientconfig::apply(secured, "demo", {}, tasks, configured),
              clientconfig::outcome::same_platform);
    EXPECT_EQ(configured, "https://127.0.0.1:8780");
    // The reverse step, from https to http on the same host and port, counts as another platform.
    EXPECT_EQ(clientconfig::apply(local, "demo", {}, tasks, configured),
              clientconfig::outcome::other_platform);
    // Read after the refused http attempt, so it shows both that the upgrade was stored and that
    // the attempt did not undo it. The task and its folder list must have survived too.
    const std::unique_ptr<userconfig> upgraded = databasesynchronisation::get_instance()->get_config();
    ASSERT_NE(upgraded, nullptr);
    EXPECT_TRUE(upgraded->useSsl);
    ASSERT_EQ(upgraded->tasks.size(), 1u);
    EXPECT_EQ(upgraded->tasks.front().remote_folder_id, 7);
    EXPECT_EQ(databasesynchronisation::get_instance()->getSyncFolders(upgraded->tasks.front().id),
              QList<long long>{7});
    // Closes the database while the fake home still exists; the home is removed only when the
    // test's locals are destroyed.
    databasesynchronisation::dispose();
}

} // namespace

} // namespace RUVED_UNITY_ID
