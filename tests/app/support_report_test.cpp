/*
 * Sends whole reports with TolvaneSupport::send_bug_report to the local support platform, then
 * checks what arrived there and what is left on disk. A test first lays out logs, configuration
 * files and crash dumps, sends, finds the report's folder by its name and unpacks the files in it.
 * The fixture's fixed clock makes that name predictable. After a success the dumps are gone, after
 * a failure they are kept, and the temporary report folder is removed in both cases. Sending is
 * serialised by the reportsaccess mutex, which two tests hold themselves to play a report in
 * progress.
 */
#include "app/support/crashdump.h"
#include "tests/app/support_report_fixture.h"

#include <chrono>
#include <future>
#include <sys/stat.h>

namespace supporttest {
namespace RUVED_UNITY_ID {
namespace {

// No form may be empty, since an empty string is found in every text and would make this true.
bool contains_any(const std::string& text, const std::vector<std::string>& forms)
{
    for (const std::string& form : forms)
        if (text.find(form) != std::string::npos)
            return true;
    return false;
}

TEST_F(SupportReportTest, FilesArriveCompressedRedactedAndNamedAfterTheMoment)
{
    const std::string live_config = filesystem::get_config_file_location();
    // The token and the proxy password stand in the middle of lines, so the check further down
    // also shows that the text around them is kept.
    write_file(logs + "/log.txt",
               "GET /x\nAuthorization: Bearer " + access_token + "\nproxy " + proxy_password + " used\n");
    write_file(logs + "/.hidden", "left out");
    write_file(config + "/tcp_srv.info", "6060");
    write_file(config + "/states.info", "/somewhere");
    // The configuration database under another name is recognised by its content.
    std::filesystem::copy_file(live_config, config + "/settings-copy.bin");
    // A journal cannot be redacted: it stays home.
    write_file(config + "/folders.db-journal", std::string("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8) + "page");
    // A link in the configuration folder is not followed.
    write_file(home.root() + "/outside.txt", "outside the program");
    std::filesystem::create_symlink(home.root() + "/outside.txt", config + "/linked.txt");
    const std::string dumps = filesystem::get_crash_dump_directory(true);
    // Joined without a slash, unlike logs and config, because the dump directory's path already
    // ends with one.
    write_file(dumps + "dump-v2.1.25.0-2024-03-05-140000-1.crash", "crash of user7, token " + access_token);
    write_file(crashdump::get_dump_history_location(), "ruved_2024-03-05-140000.crash\n");

    ASSERT_TRUE(TolvaneSupport::send_bug_report(false, "crash", "abc"));

    // User name, day first date, time and reason: the fixture's 5 March 2024 at 14:07:09 gives
    // 05_03_2024-14_07_09, and the reason adds -crash.
    const std::uint64_t folder = report_folder("user7-05_03_2024-14_07_09-crash");
    // The lookup gives 0 when a level of the path is missing, so the test stops here rather than
    // list a folder that does not exist.
    ASSERT_NE(folder, 0u);
    const std::map<std::string, std::string> files = arrived(folder);
    std::vector<std::string> names;
    // The map runs in key order, so the expected list below has to be sorted by name.
    for (const auto& file : files)
        names.push_back(file.first);
    // The configuration folder's three databases, the copy, the log, the dump
    // and the text; no port or location file, hidden file, link or journal.
    EXPECT_EQ(names,
              (std::vector<std::string>{"config.db.tvarch", "dump-v2.1.25.0-2024-03-05-140000-1.crash.tvarch",
                                        "folderscache.db.tvarch", "log.txt.tvarch", "report.txt.tvarch",
                                        "settings-copy.bin.tvarch", "statescache.db.tvarch"}));
    for (const auto& file : files) {
        // qUncompress returns an empty array for data it cannot unpack. A source file that is
        // itself empty would fail here too, so the ones above all have content.
        EXPECT_FALSE(file.second.empty()) << file.first << " is not a packed file";
        EXPECT_FALSE(contains_any(file.second, secret_forms())) << file.first << " holds a secret";
    }
    EXPECT_EQ(files.at("report.txt.tvarch"), "abc");
    EXPECT_EQ(files.at("log.txt.tvarch"), "GET /x\nAuthorization: Bearer ********\nproxy ******** used\n");
    EXPECT_EQ(files.at("dump-v2.1.25.0-2024-03-05-140000-1.crash.tvarch"), "crash of user7, token ********");
    // The configuration copies keep the settings and lose the secrets.
    for (const std::string name : {"config.db.tvarch", "settings-copy.bin.tvarch"}) {
        EXPECT_EQ(settings_value(files.at(name), "username"), "user7") << name;
        EXPECT_EQ(settings_value(files.at(name), "apiHost"), "platform.example.invalid") << name;
        // An unreadable database or a missing column would give the text <unreadable>, so an empty
        // string shows that the column is still there and only its value is gone.
        EXPECT_EQ(settings_value(files.at(name), "access_token"), "") << name;
        EXPECT_EQ(settings_value(files.at(name), "refresh_token"), "") << name;
        EXPECT_EQ(settings_value(files.at(name), "proxypass"), "") << name;
    }
    // The live files stay as they were; the report folder and the sent dump go.
    EXPECT_EQ(read_file(config + "/tcp_srv.info"), "6060");
    EXPECT_EQ(read_file(config + "/states.info"), "/somewhere");
    EXPECT_EQ(configurationmanager::get_instance()->get_config().access_token, access_token);
    EXPECT_FALSE(std::filesystem::exists(reports));
    EXPECT_TRUE(crashdump::crash_dumps_available().empty());
    // The history of dumps outlives the dumps it lists.
    EXPECT_TRUE(std::filesystem::exists(crashdump::get_dump_history_location()));
}

TEST_F(SupportReportTest, EmptyReasonAndDetailsMakeNoSuffixAndNoReportText)
{
    write_file(logs + "/log.txt", "line\n");
    ASSERT_TRUE(TolvaneSupport::send_bug_report(true, "", ""));
    // With no reason the name ends after the time, without a trailing hyphen. Finding the log in
    // it also proves that the folder was made.
    const std::map<std::string, std::string> files = arrived(report_folder("user7-05_03_2024-14_07_09"));
    EXPECT_EQ(files.count("log.txt.tvarch"), 1u);
    EXPECT_EQ(files.count("report.txt.tvarch"), 0u);
}

TEST_F(SupportReportTest, RefusedSignInSendsNothingAndKeepsTheDumps)
{
    LogFile log;
    // The login stays right and only the password differs from the account's, so the platform
    // refuses the sign-in. The fixture's destructor resets the credentials for later tests.
    supportcredentials::set(supportcredentials::login(), "not-the-password");
    const std::string dump = filesystem::get_crash_dump_directory(true) + "dump-v2.1.25.0-x.crash";
    write_file(dump, "crash");
    EXPECT_FALSE(TolvaneSupport::send_bug_report(true, "crash", ""));
    // Not even the folder named after the user's platform was created.
    EXPECT_TRUE(support.tree().children(support_account.roots.front()).empty());
    EXPECT_TRUE(std::filesystem::exists(dump));
    EXPECT_FALSE(std::filesystem::exists(reports));
    const std::string text = log.text();
    EXPECT_NE(text.find("[LOG] erreur export : impossible de se connecter"), std::string::npos);
    // Looked up through the same translation call, so the check does not depend on the session's
    // language.
    EXPECT_NE(text.find(internationalizationmanager::get_instance()->get_translation_for(
                  "TV_GUI_SEND_LOG_ERROR_MSG")),
              std::string::npos);
}

TEST_F(SupportReportTest, FailedUploadKeepsTheDumps)
{
    const std::string dump = filesystem::get_crash_dump_directory(true) + "dump-v2.1.25.0-x.crash";
    write_file(dump, "crash");
    // Only the upload of content fails, each time it is tried, so trying again cannot rescue the
    // report. Signing in is left alone, which makes this a later failure than the one in the test
    // above.
    support.script_always("PUT", "/api/file/{id}/upload", FaultStep::answer(500));
    EXPECT_FALSE(TolvaneSupport::send_bug_report(false, "requested", ""));
    EXPECT_TRUE(std::filesystem::exists(dump));
    EXPECT_FALSE(std::filesystem::exists(reports));
}

// The first call must leave the lock free, as the guard takes it right after.
TEST_F(SupportReportTest, IsSendingReportWhileTheLockIsHeld)
{
    EXPECT_FALSE(TolvaneSupport::isSendingReport());
    {
        std::lock_guard<std::mutex> running(TolvaneSupport::reportsaccess);
        EXPECT_TRUE(TolvaneSupport::isSendingReport());
    }
    EXPECT_FALSE(TolvaneSupport::isSendingReport());
}

TEST_F(SupportReportTest, ASecondReportWaitsForTheFirstAndBuildsItsOwn)
{
    write_file(logs + "/log.txt", "line\n");
    // Taken before the second report starts, so that one cannot get ahead. The async policy gives
    // it a thread of its own; a deferred call would not start until get, and wait_for would answer
    // deferred instead of timeout.
    std::unique_lock<std::mutex> running(TolvaneSupport::reportsaccess);
    std::future<bool> second = std::async(
        std::launch::async, [] { return TolvaneSupport::send_bug_report(false, "requested", ""); });
    // It cannot finish while the first one holds the report.
    EXPECT_EQ(second.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_TRUE(TolvaneSupport::isSendingReport());
    // Has to come before get, which would otherwise wait forever for a report that is itself
    // waiting for this lock.
    running.unlock();
    ASSERT_TRUE(second.get());
    EXPECT_EQ(arrived(report_folder("user7-05_03_2024-14_07_09-requested")).count("log.txt.tvarch"), 1u);
    EXPECT_FALSE(TolvaneSupport::isSendingReport());
}

// A configuration copy that still holds its tokens never leaves, whatever
// its name; the redacted one does.
TEST_F(SupportReportTest, UploadTakesOnlyARedactedConfiguration)
{
    TempDir dir;
    std::filesystem::copy_file(filesystem::get_config_file_location(), dir.child("old-settings"));
    // The list of forms is empty, so no text search can give this answer: the file is caught as a
    // configuration that has not been redacted.
    EXPECT_TRUE(reportupload::holds_secret(dir.child("old-settings"), {}));
    write_file(logs + "/log.txt", "line\n");
    ASSERT_TRUE(TolvaneSupport::send_bug_report(false, "", ""));
    const std::map<std::string, std::string> files = arrived(report_folder("user7-05_03_2024-14_07_09"));
    ASSERT_EQ(files.count("config.db.tvarch"), 1u);
    write_file(dir.child("config.db"), files.at("config.db.tvarch"));
    // The copy that arrived passes even with the real token searched for, and under the usual name
    // of the configuration file.
    EXPECT_FALSE(reportupload::holds_secret(dir.child("config.db"), {access_token}));
}

} // namespace

} // namespace RUVED_UNITY_ID
} // namespace supporttest
