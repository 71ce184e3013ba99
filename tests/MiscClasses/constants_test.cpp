/*
 * Pins the text, type and identity of shared string constants, so that an edit to a key, file name
 * or path other code relies on fails here.
 */
#include "MiscClasses/containerkeys.h"
#include "MiscClasses/genericcontainer.h"
#include "MiscClasses/tolvaneconstants.h"

#include <gtest/gtest.h>
#include <string>
#include <type_traits>

namespace RUVED_UNITY_ID {

TEST(Constants, TwoDistinctApiPathsWithTheSameText)
{
    EXPECT_EQ(tolvaneconstants::SUPPORT_API_PATH, "/api");
    EXPECT_EQ(tolvaneconstants::PLATFORM_API_PATH, tolvaneconstants::SUPPORT_API_PATH);
    // Compares addresses: the two names must stay separate objects, so making one a reference to
    // the other fails even though the text matches.
    EXPECT_NE(&tolvaneconstants::PLATFORM_API_PATH, &tolvaneconstants::SUPPORT_API_PATH);
}

TEST(Constants, OnlyTheRegistryKeyIsWide)
{
    static_assert(std::is_same_v<decltype(tolvaneconstants::WINDOWS_REGISTRY_KEY), const std::wstring>);
    static_assert(std::is_same_v<decltype(tolvaneconstants::WINDOWS_GLOBAL_OBJECT_NAME), const std::string>);
    static_assert(std::is_same_v<decltype(containerkeys::GUI_MSGS), const std::string>);
    EXPECT_EQ(tolvaneconstants::WINDOWS_REGISTRY_KEY, L"SOFTWARE\\Classes\\BrindlecoveRuved");
}

TEST(Constants, FileNamesAndKeys)
{
    EXPECT_EQ(tolvaneconstants::LOG_FILE_NAME, "log.txt");
    EXPECT_EQ(tolvaneconstants::LANG_RESOURCE_PREFIX + "-fr" + tolvaneconstants::LANG_RESOURCE_SUFFIX,
              ":/Langs/baselang-fr.json");
    EXPECT_EQ(containerkeys::ERROR_NOTIF_CALLBCKS, "error_notif_callbcks");
    genericcontainer<std::string> record;
    record.set(containerkeys::ERROR_NOTIF_CALLBCKS, 3);
    // Stored under the constant but read back with the literal, which proves the misspelt key is
    // the one records really hold.
    EXPECT_EQ(record.get<int>("error_notif_callbcks"), 3);
}

} // namespace RUVED_UNITY_ID
