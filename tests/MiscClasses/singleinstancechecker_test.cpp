/*
 * Checks that only one instance of the program starts and that a reopen reaches the running one.
 * The checker asks the instance service for the lock, so most tests put an in-memory service in
 * place before init and reset the services at the end. The last test uses the real lock file under
 * a fake home.
 */
#include "MiscClasses/containerkeys.h"
#include "MiscClasses/msgdispatch.h"
#include "MiscClasses/singleinstancechecker.h"
#include "platform/recording_services.h"
#include "platform/services.h"
#include "platform/single_instance.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

TEST(SingleInstanceChecker, FirstInstanceTakesTheLock)
{
    auto instance = std::make_shared<platform::memory_instance>();
    platform::services().set_instance(instance);
    singleinstancechecker checker;
    EXPECT_TRUE(checker.init());
    EXPECT_TRUE(instance->held());
    platform::services().reset();
}

TEST(SingleInstanceChecker, SecondInstanceHandsOver)
{
    auto instance = std::make_shared<platform::memory_instance>();
    instance->other_running = true;
    platform::services().set_instance(instance);
    singleinstancechecker checker;
    // False tells the caller that another instance is running; the lock is then not held here.
    EXPECT_FALSE(checker.init());
    EXPECT_FALSE(instance->held());
    platform::services().reset();
}

TEST(SingleInstanceChecker, ReopenPostsBringFront)
{
    auto instance = std::make_shared<platform::memory_instance>();
    platform::services().set_instance(instance);
    singleinstancechecker checker;
    ASSERT_TRUE(checker.init());
    // Nothing is waiting after init, so the single message below can come only from the reopen.
    EXPECT_TRUE(msgdispatch::get_instance()->get(containerkeys::MSG_BRING_FRONT, false).empty());
    platform::services().notify_reopen();
    auto messages = msgdispatch::get_instance()->get(containerkeys::MSG_BRING_FRONT, true);
    ASSERT_EQ(1u, messages.size());
    // The same key names the message and holds its value. The messages handed out belong to the
    // caller, hence the delete below.
    EXPECT_EQ(1, messages.front()->get<int>(containerkeys::MSG_BRING_FRONT));
    for (auto* m : messages)
        delete m;
    platform::services().reset();
}

TEST(SingleInstanceChecker, RealLockIsHeldForTheProcess)
{
    ruvedtest::FakeHome home;
    // Drops any replaced service, so the checker works with the real lock file.
    platform::services().reset();
    singleinstancechecker first;
    ASSERT_TRUE(first.init());
    // Another holder of the same lock file sees it taken.
    platform::lockfile_instance probe;
    EXPECT_TRUE(probe.held_elsewhere());
    EXPECT_FALSE(probe.acquire());
    // The checker is still alive here; it is the service that holds the lock, so it is released
    // there.
    platform::services().instance()->release();
    EXPECT_FALSE(probe.held_elsewhere());
}

} // namespace RUVED_UNITY_ID
