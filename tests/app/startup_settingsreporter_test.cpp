#include "app/startup/settingsreporter.h"
#include "app/support/tolvanesupport.h"

#include <gtest/gtest.h>

#include <mutex>

namespace RUVED_UNITY_ID {

namespace {

// The settings window's "Send error report" is the program's support report.
TEST(SettingsSupportReporter, IsSendingWhileTheProgramsReportRuns)
{
    settings_support_reporter reporter;
    EXPECT_FALSE(reporter.is_sending());
    std::lock_guard<std::mutex> running(TolvaneSupport::reportsaccess);
    EXPECT_TRUE(reporter.is_sending());
}

} // namespace

} // namespace RUVED_UNITY_ID
