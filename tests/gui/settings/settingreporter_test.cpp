#include "gui/settings/settingservices.h"

#include "tests/support/dblog_watch.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

// Without the start-up's support report, "Send error report" sends nothing
// and says so.
TEST(SettingReporter, WithoutTheProgramsSupportReportNothingIsSent)
{
    settingservices::reset();
    EXPECT_FALSE(settingservices::reporter()->is_sending());
    ruvedtest::DbLogWatch log;
    EXPECT_FALSE(settingservices::reporter()->send());
    EXPECT_TRUE(log.has(dblog::error, "[GUI] Rapport de support indisponible"));
}

} // namespace

} // namespace RUVED_UNITY_ID
