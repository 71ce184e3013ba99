#include "app/support/tolvanesupport.h"
#include "gui/settings/settingservices.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

// "Send error report" goes to the program's support report unless a test
// installs another.
TEST(SettingReporter, TheDefaultIsTheProgramsSupportReport)
{
    settingservices::reset();
    EXPECT_FALSE(settingservices::reporter()->is_sending());
    std::lock_guard<std::mutex> running(TolvaneSupport::reportsaccess);
    EXPECT_TRUE(settingservices::reporter()->is_sending());
}

} // namespace

} // namespace RUVED_UNITY_ID
