/*
 * Checks the list of locked folders: one entry per folder, kept in the order of locking. The
 * protector is a single shared instance, so the fixture unlocks whatever a test leaves behind.
 */
#include "model/safe_folder_protector.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

class SafeFolderProtector : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (const auto& path : protector.registered())
            protector.unlock(path);
    }
    safe_folder_protector& protector = safe_folder_protector::get_instance();
};

TEST_F(SafeFolderProtector, DecomposedAndComposedNamesAreOneFolder)
{
    // The first name spells é as e plus a combining accent (CC 81), the second as one character
    // (C3 A9). Both lead to one entry, stored in the composed form, so the second lock is refused.
    EXPECT_TRUE(protector.lock("/t/Cafe\xCC\x81"));
    EXPECT_FALSE(protector.lock("/t/Caf\xC3\xA9"));
    EXPECT_EQ(std::vector<std::string>{"/t/Caf\xC3\xA9"}, protector.registered());
    EXPECT_TRUE(protector.unlock("/t/Caf\xC3\xA9"));
    EXPECT_FALSE(protector.unlock("/t/Caf\xC3\xA9"));
    EXPECT_TRUE(protector.registered().empty());
}

TEST_F(SafeFolderProtector, UnlockingTheMiddleKeepsTheOrderOfTheOthers)
{
    for (const char* path : {"/t/a", "/t/b", "/t/c"})
        ASSERT_TRUE(protector.lock(path));
    EXPECT_TRUE(protector.unlock("/t/b"));
    EXPECT_EQ((std::vector<std::string>{"/t/a", "/t/c"}), protector.registered());
    EXPECT_FALSE(protector.unlock("/t/x"));
}

} // namespace

} // namespace RUVED_UNITY_ID
