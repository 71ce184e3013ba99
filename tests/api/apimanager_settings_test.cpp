// What a connection leaves in config.db: the signed-in tokens in the
// settings row (read back through the product's reader, wrapped, in a
// private file, never logged), and nothing when a check fails.
#include "MiscClasses/osintegration.h"
#include "tests/api/apimanager_fixture.h"
#include "tests/support/file_mode.h"
#include "tests/support/sqlite_helpers.h"

namespace RUVED_UNITY_ID {

namespace {

using namespace apitest;

std::string wrapped(const std::string& secret)
{
    std::string out;
    EXPECT_TRUE(osintegration::crypt_for_user(secret, out));
    return out;
}

TEST_F(ApiManagerTest, SignInTokensReachTheSettingsRow)
{
    LogFile log;
    ASSERT_EQ(connect_in_worker(false), 0);
    const std::string access = manager->get_api().get_token();
    ASSERT_FALSE(access.empty());

    const std::unique_ptr<userconfig> row = databasesynchronisation::get_instance()->get_config();
    ASSERT_TRUE(row != nullptr) << "the settings row reads back";
    EXPECT_EQ(row->access_token, access);
    EXPECT_FALSE(row->refresh_token.empty());
    EXPECT_EQ(row->accountid, account.id);
    EXPECT_EQ(row->apiHost, platform.host());
    ASSERT_EQ(row->tasks.size(), 1u);
    EXPECT_EQ(row->tasks[0].local_folder, config.tasks[0].local_folder);

    // The running configuration manager holds the same tokens, and so does
    // the one of the next start, loaded from the file.
    EXPECT_EQ(configurationmanager::get_instance()->get_config().access_token, access);
    EXPECT_EQ(configurationmanager::get_instance()->get_config().refresh_token, row->refresh_token);
    configurationmanager::dispose();
    const userconfig next_start = configurationmanager::get_instance()->get_config();
    EXPECT_EQ(next_start.access_token, access);
    EXPECT_EQ(next_start.refresh_token, row->refresh_token);

    // Stored in their wrapped form, in a file only the user can read.
    const std::string path = databasesynchronisation::get_instance()->config_db_path();
    EXPECT_EQ(ruvedtest::mode_of(path), 0600u);
    EXPECT_EQ(ruvedtest::mode_of(path.substr(0, path.rfind('/'))), 0700u);
    const ruvedtest::SqliteFile file(path);
    const auto stored = file.rows("SELECT access_token, refresh_token FROM settings");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0], wrapped(access) + "|" + wrapped(row->refresh_token));
    EXPECT_EQ(stored[0].find(access), std::string::npos);

    const std::string text = log.text();
    EXPECT_NE(text.find("[API] check connexion : deja connecte"), std::string::npos);
    EXPECT_EQ(text.find(access), std::string::npos) << "no token in the log";
    EXPECT_EQ(text.find(row->refresh_token), std::string::npos) << "no token in the log";
}

TEST_F(ApiManagerTest, FailedFinalCheckCommitsNothing)
{
    config.access_token = token;
    // The first account read passes, the one of the final check fails.
    platform.script("GET", "/api/account", {FaultStep(), FaultStep::answer(500)});
    EXPECT_EQ(manager->connect(config, false), 5);
    EXPECT_EQ(platform.requests_to("/api/account").size(), 2u);
    EXPECT_EQ(manager->get_connection_state(), 1u);
    EXPECT_EQ(current_version(), 1u);
    EXPECT_EQ(manager->get_api().get_token(), "") << "the shared client stays as it was";
    const ruvedtest::SqliteFile file(databasesynchronisation::get_instance()->config_db_path());
    EXPECT_EQ(file.count("settings"), 0) << "no settings row written";
}

} // namespace

} // namespace RUVED_UNITY_ID
