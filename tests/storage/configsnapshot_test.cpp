/*
 * Checks that a support copy of the configuration database carries no secrets while the live file
 * keeps its exact bytes. A record is stored through the database facade, copied with
 * write_support_copy, and the copy is then examined both by column and as raw bytes. A second case
 * expects a missing source to give false and no file at the target.
 */
#include "storage/configsnapshot.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"
#include "tests/support/sqlite_helpers.h"
#include "tests/support/temp_env.h"

#include "MiscClasses/appfilesystem.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

class SupportCopy : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Both singletons are dropped while the temporary home still exists, since the fixture's
        // members are destroyed after TearDown.
        configurationmanager::dispose();
        databasesynchronisation::dispose();
    }
    ruvedtest::FakeHome home;
};

TEST_F(SupportCopy, BlanksTheSecretsOfTheCopyAndLeavesTheLiveFile)
{
    userconfig cfg;
    cfg.apiHost = "drive.example.test";
    cfg.username = "alice";
    cfg.access_token = "access-secret";
    cfg.refresh_token = "refresh-secret";
    cfg.proxy.useproxy = true;
    cfg.proxy.proxyhost = "10.0.0.1";
    cfg.proxy.proxyuser = "bob";
    cfg.proxy.proxypass = "proxy-secret";
    ASSERT_TRUE(databasesynchronisation::get_instance()->set_config(&cfg));
    const std::string live = filesystem::get_config_file_location();
    const std::string before = ruvedtest::read_file(live);
    std::vector<std::string> stored;
    {
        // The secrets are read back as the live file holds them, so the byte search further down
        // looks for the stored form, whatever set_config wrote. The inner scope closes this
        // connection before the copy is made.
        ruvedtest::SqliteFile db(live);
        for (const char* column : {"access_token", "refresh_token", "proxypass"})
            stored.push_back(db.column(std::string("SELECT ") + column + " FROM settings").front());
    }
    const std::string copy = home.tmp() + "/report-config.db";

    ASSERT_TRUE(configsnapshot::write_support_copy(live, copy));
    EXPECT_EQ(ruvedtest::read_file(live), before);
    ruvedtest::SqliteFile db(copy);
    // Three empty texts joined by two bars.
    EXPECT_EQ(db.rows("SELECT access_token, refresh_token, proxypass FROM settings"),
              std::vector<std::string>{"||"});
    EXPECT_EQ(db.column("SELECT apiHost FROM settings"), std::vector<std::string>{"drive.example.test"});
    EXPECT_EQ(db.column("SELECT proxyuser FROM settings"), std::vector<std::string>{"bob"});
    // Not even in the file's free pages.
    const std::string bytes = ruvedtest::read_file(copy);
    for (const std::string& secret : stored) {
        // An empty text is found at position 0 of any content, so the search below would say
        // nothing about the copy.
        ASSERT_FALSE(secret.empty());
        EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
    }
}

TEST_F(SupportCopy, AMissingSourceLeavesNoCopy)
{
    const std::string copy = home.tmp() + "/report-config.db";
    EXPECT_FALSE(configsnapshot::write_support_copy(home.tmp() + "/absent.db", copy));
    EXPECT_FALSE(std::filesystem::exists(copy));
}

} // namespace

} // namespace RUVED_UNITY_ID
