// The start-up starts the file-manager extension's channel through its seam
// and stops it with the other threads it started.
#include "app/startup/appgroupproduct.h"
#include "app/startup/startupseams.h"
#include "ipc/appgroupservice.h"
#include "platform/paths.h"
#include "tests/app/startup_fixture.h"
#include "tests/ipc/appgroup_client.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

using namespace startuptest;

TEST_F(StartupTest, TheExtensionChannelAnswersOnceStartedAndNotAfterTheStop)
{
    bool show_error = true;
    ASSERT_TRUE(start(show_error));
    // The seam gives the general service; the cast reaches the product class, whose server() shows
    // whether the channel is running. Another implementation in the slot would give null here.
    const auto product = std::dynamic_pointer_cast<appgroup_product>(appgroupservice_slot().get());
    ASSERT_NE(product, nullptr);
    ASSERT_NE(product->server(), nullptr);
    appgrouptest::client extension(platform::app_group_container());
    ASSERT_TRUE(extension.map());
    // Replies come back in the order of the requests: the root folder first, then "0 0" for a file
    // that does not exist.
    auto replies = extension.send_batch({{"get_root", {}}, {"get_status", {sync_folder + "/absent.txt"}}});
    ASSERT_TRUE(replies);
    EXPECT_EQ(*replies, (std::vector<std::string>{sync_folder, "0 0"}));
    replies = extension.send_lines({{"getFolderToMonitor", {}}});
    ASSERT_TRUE(replies);
    EXPECT_EQ(replies->front(), sync_folder);

    stop_started();
    // The pointer held by the test keeps the product alive, so it can still be asked after the
    // stop.
    EXPECT_EQ(product->server(), nullptr);
    // Nobody is left to reply, so a short limit of 300 ms ends the wait.
    EXPECT_FALSE(extension.send_batch({{"get_root", {}}}, std::chrono::milliseconds(300)));
}

} // namespace RUVED_UNITY_ID
