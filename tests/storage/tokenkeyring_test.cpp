// The tokens go to the desktop keyring (a real gnome-keyring-daemon on a
// private session bus) so that config.db holds no usable token; without a
// keyring they stay in config.db, private to the user, and the log says so once.
#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/osintegration.h"
#include "platform/secret_store.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"
#include "storage/dblog.h"
#include "tests/support/private_keyring.h"
#include "tests/support/sqlite_helpers.h"
#include "tests/support/temp_env.h"

#include <boost/filesystem.hpp>

#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace RUVED_UNITY_ID {

namespace {

// Long and distinctive values, so that finding one in the raw bytes of a file can't be a
// coincidence.
const std::string access_secret = "at-0123456789abcdef-access";
const std::string refresh_secret = "rt-fedcba9876543210-refresh";

userconfig signed_in_config()
{
    userconfig config;
    config.apiHost = "drive.example.test";
    config.username = "alice";
    config.access_token = access_secret;
    config.refresh_token = refresh_secret;
    // A configuration is read back only with a task.
    syncjob job;
    job.local_folder = "/home/alice/Brindlecove Ruved";
    job.remote_folder_id = 6000000001LL;
    config.tasks.push_back(job);
    return config;
}

// Everything SQLite keeps of config.db on disk.
std::string config_db_bytes()
{
    const std::string live = filesystem::get_config_file_location();
    std::string bytes = ruvedtest::read_file(live);
    // SQLite may hold recent pages in a side file before they reach the main one, so a search of
    // config.db alone could miss a token that is on disk. Either file may be absent, hence the
    // check.
    for (const char* suffix : {"-wal", "-journal"})
        if (boost::filesystem::exists(live + suffix))
            bytes += ruvedtest::read_file(live + suffix);
    return bytes;
}

// Searches for the secret in clear and in the form crypt_for_user gives it. The second matters
// because get_config can turn that form back into the token, so finding it in the file counts as
// holding the token.
bool holds(const std::string& bytes, const std::string& secret)
{
    std::string stored;
    osintegration::crypt_for_user(secret, stored);
    return bytes.find(secret) != std::string::npos || bytes.find(stored) != std::string::npos;
}

class TokenKeyring : public ::testing::Test
{
protected:
    // One keyring serves the whole suite, so entries written by one test are still there for the
    // next. Tests must set or empty the entries they rely on.
    static void SetUpTestSuite() { keyring = std::make_unique<ruvedtest::PrivateKeyring>(); }
    static void TearDownTestSuite() { keyring.reset(); }
    void TearDown() override
    {
        // Both singletons are dropped so that the next test builds them anew under its own
        // FakeHome instead of keeping this one's paths and database.
        configurationmanager::dispose();
        databasesynchronisation::dispose();
    }
    // The daemon makes its login keyring from the password after it starts:
    // ready once a secret can be stored there.
    static bool keyring_answers()
    {
        // A steady clock keeps the limit at 20 seconds even if the system time is changed. With a
        // pause of 100 ms, that is at most about 200 attempts.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (platform::secret_store::available() &&
                platform::secret_store::store("probe", "probe", "probe", "x"))
                return platform::secret_store::store("probe", "probe", "probe", "");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    static std::unique_ptr<ruvedtest::PrivateKeyring> keyring;
};

// A static member needs this definition outside the class. It stays null until SetUpTestSuite
// fills it.
std::unique_ptr<ruvedtest::PrivateKeyring> TokenKeyring::keyring;

TEST_F(TokenKeyring, AReaderOfConfigDbFindsNoUsableToken)
{
    ASSERT_TRUE(keyring->started()) << keyring->why();
    // Without this wait a save could come before the daemon is ready, and the tokens would stay in
    // config.db, failing the test for the wrong reason.
    ASSERT_TRUE(keyring_answers());
    ruvedtest::FakeHome home;
    const userconfig config = signed_in_config();

    ASSERT_TRUE(databasesynchronisation::get_instance()->set_config(&config));

    const std::string bytes = config_db_bytes();
    EXPECT_FALSE(holds(bytes, access_secret));
    EXPECT_FALSE(holds(bytes, refresh_secret));
    // Entries are filed under host and port, although apiHost was given without a port. A lookup
    // with the bare host would ask for another entry.
    const std::string server = "drive.example.test:443";
    EXPECT_EQ(platform::secret_store::lookup(server, "alice", "access"),
              std::optional<std::string>(access_secret));
    EXPECT_EQ(platform::secret_store::lookup(server, "alice", "refresh"),
              std::optional<std::string>(refresh_secret));
    // The keyring keeps its own files: the secret is not there in clear either.
    for (boost::filesystem::directory_iterator it(keyring->keyrings_folder()), end; it != end; ++it)
        EXPECT_EQ(ruvedtest::read_file(it->path().string()).find(access_secret), std::string::npos);

    // The file was just shown to hold no token, so the values read here must have been joined to
    // the configuration from the keyring.
    const std::unique_ptr<userconfig> read = databasesynchronisation::get_instance()->get_config();
    ASSERT_NE(nullptr, read);
    EXPECT_EQ(read->access_token, access_secret);
    EXPECT_EQ(read->refresh_token, refresh_secret);

    // A sign-out empties the keyring's entries too.
    userconfig signed_out = config;
    signed_out.access_token.clear();
    signed_out.refresh_token.clear();
    // The account name is unchanged, so this save reaches the same two entries. The lookup below
    // must still succeed, as it expects a value and not nullopt.
    ASSERT_TRUE(databasesynchronisation::get_instance()->set_config(&signed_out));
    EXPECT_EQ(platform::secret_store::lookup(server, "alice", "access"), std::optional<std::string>(""));
    const std::unique_ptr<userconfig> after = databasesynchronisation::get_instance()->get_config();
    ASSERT_NE(nullptr, after);
    EXPECT_EQ(after->access_token, "");
}

TEST_F(TokenKeyring, TokensStoredInConfigDbBeforeMoveIntoTheKeyringAtTheNextSave)
{
    ASSERT_TRUE(keyring->started()) << keyring->why();
    ASSERT_TRUE(keyring_answers());
    ruvedtest::FakeHome home;
    const userconfig config = signed_in_config();
    // This first save creates the settings row that the UPDATE below needs; it also fills the
    // keyring, which is why the entries are then overwritten.
    ASSERT_TRUE(databasesynchronisation::get_instance()->set_config(&config));
    // As an earlier version left it: the tokens in the columns.
    std::string access, refresh;
    osintegration::crypt_for_user(access_secret, access);
    osintegration::crypt_for_user(refresh_secret, refresh);
    ASSERT_TRUE(platform::secret_store::store("drive.example.test:443", "alice", "access", ""));
    ASSERT_TRUE(platform::secret_store::store("drive.example.test:443", "alice", "refresh", ""));
    {
        // The braces close this handle before the configuration is read again, so the hand-made
        // change is complete and no second connection stays open on the file.
        ruvedtest::SqliteFile db(filesystem::get_config_file_location());
        ASSERT_EQ(SQLITE_OK, db.exec("UPDATE settings SET access_token = '" + access +
                                     "', refresh_token = '" + refresh + "'"));
    }

    const std::unique_ptr<userconfig> read = databasesynchronisation::get_instance()->get_config();
    ASSERT_NE(nullptr, read);
    // With nothing usable in the keyring, the token has to come from the column, which shows that
    // the older layout can still be read.
    EXPECT_EQ(read->access_token, access_secret);
    ASSERT_TRUE(databasesynchronisation::get_instance()->set_config(read.get()));
    EXPECT_FALSE(holds(config_db_bytes(), access_secret));
    // The last check completes the proof of the move: the file no longer holds the token, yet it
    // is still read back, so the keyring now supplies it.
    const std::unique_ptr<userconfig> again = databasesynchronisation::get_instance()->get_config();
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(again->access_token, access_secret);
}

// A fixture of its own, so these tests run without the private keyring of the other suite.
class NoKeyring : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Removed before the two dispose calls: the observer refers to locals of the test body,
        // which have ended by now, and a line logged during disposal would reach them.
        dblog::set_observer({});
        configurationmanager::dispose();
        databasesynchronisation::dispose();
    }
};

TEST_F(NoKeyring, TokensStayInAPrivateConfigDbAndTheLogSaysSoOnce)
{
    // Takes the session bus address out of the environment before the first save, so that no
    // desktop keyring can be reached. The variable is restored when the test ends.
    const ruvedtest::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    ruvedtest::FakeHome home;
    std::mutex mutex;
    int said = 0;
    dblog::set_observer([&](dblog::level, const std::string& text) {
        // Log lines may come from another thread, so the count is raised under a lock.
        const std::lock_guard<std::mutex> lock(mutex);
        said += text.find("Aucun trousseau du bureau") != std::string::npos ? 1 : 0;
    });
    const userconfig config = signed_in_config();

    ASSERT_TRUE(databasesynchronisation::get_instance()->set_config(&config));
    // The second save meets the same lack of a keyring but must stay silent: two saves, one
    // message.
    ASSERT_TRUE(databasesynchronisation::get_instance()->set_config(&config));

    EXPECT_EQ(1, said);
    const std::unique_ptr<userconfig> read = databasesynchronisation::get_instance()->get_config();
    ASSERT_NE(nullptr, read);
    EXPECT_EQ(read->access_token, access_secret);
    const std::string live = filesystem::get_config_file_location();
    struct stat info = {};
    ASSERT_EQ(0, ::stat(live.c_str(), &info));
    // The mask keeps only the permission bits and drops the file type. 0600 lets the owner alone
    // read and write the tokens; the folder needs 0700, since a folder can't be entered without
    // the execute bit.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(0, ::stat(boost::filesystem::path(live).parent_path().c_str(), &info));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

} // namespace

} // namespace RUVED_UNITY_ID
