#include "MiscClasses/Compression.h"
#include "MiscClasses/md5methods.h"
#include "MiscClasses/osintegration.h"
#include "api/reportupload.h"
#include "api/supportcredentials.h"
#include "tests/api/api_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/sqlite_helpers.h"

#include <boost/filesystem.hpp>

#include <functional>
#include <map>

namespace apitest {
namespace RUVED_UNITY_ID {
namespace {

// The user's platform is the fixture's; the support platform is a second
// fake, signed in with the support credentials setting.
class ReportUploadTest : public PlatformTest
{
protected:
    ReportUploadTest() : support(options(true))
    {
        trust_store::add_test_authority(support.ca()->ca_pem());
        supportcredentials::reset();
        FakeAccount wanted;
        wanted.login = supportcredentials::login();
        wanted.password = supportcredentials::password();
        support_account = support.add_account(wanted);
        client = std::make_unique<apifunctions>(support.tls(), support.host(), support.port());
        EXPECT_EQ(client->authenticate("", supportcredentials::login(), supportcredentials::password()), 0);
        boost::filesystem::create_directories(report);
    }

    long long parent() const { return static_cast<long long>(support_account.roots.front()); }

    bool upload(const std::string& folder_name = "alice-14_12_2026-01_02_03")
    {
        return client->upload_bug_report(report, true, parent(), "platform.example.invalid", "alice_1001",
                                         folder_name);
    }

    void put(const std::string& name, const std::string& content)
    {
        write_file(report + "/" + name, content);
    }

    // The id of the folder at platform/user/name, or 0.
    std::uint64_t report_folder(const std::string& name = "alice-14_12_2026-01_02_03")
    {
        std::uint64_t id = support.tree().child_named(parent(), "platform.example.invalid").value_or(0);
        id = id ? support.tree().child_named(id, "alice_1001").value_or(0) : 0;
        return id ? support.tree().child_named(id, name).value_or(0) : 0;
    }

    std::size_t requests(const std::string& method, const std::string& part) const
    {
        std::size_t count = 0;
        for (const RecordedRequest& request : support.requests())
            if (request.method == method && request.target.find(part) != std::string::npos)
                ++count;
        return count;
    }

    TempDir dir;
    const std::string report = dir.child("Reports");
    FakePlatform support;
    FakeAccount support_account;
    std::unique_ptr<apifunctions> client;
};

TEST_F(ReportUploadTest, FilesGoIntoThreeLevelsAndSubFoldersStayHome)
{
    put("log.txt", "log lines");
    ASSERT_TRUE(Compression::compressFile(QString::fromStdString(report + "/log.txt")));
    ASSERT_EQ(0, ::unlink((report + "/log.txt").c_str()));
    put("report.txt", "what happened");
    boost::filesystem::create_directories(report + "/sub");
    put("sub/inner.txt", "not sent");
    ASSERT_TRUE(upload());
    const std::uint64_t folder = report_folder();
    ASSERT_NE(folder, 0u);
    const std::vector<PlatformNode> files = support.tree().children(folder);
    ASSERT_EQ(files.size(), 2u);
    for (const PlatformNode& file : files) {
        EXPECT_FALSE(file.folder);
        EXPECT_EQ(*support.tree().content(file.id), read_file(report + "/" + file.name));
    }
    EXPECT_EQ(requests("PUT", "/upload"), 2u);
    EXPECT_TRUE(platform.requests().empty()); // the user's platform is not involved
}

TEST_F(ReportUploadTest, SecondRunReusesTheLevelsAndSkipsKnownHashes)
{
    put("a.txt", "first");
    put("b.txt", "second");
    ASSERT_TRUE(upload());
    const std::uint64_t folder = report_folder();
    const std::size_t sent = requests("PUT", "/upload");
    ASSERT_TRUE(upload());
    EXPECT_EQ(report_folder(), folder);
    EXPECT_EQ(support.tree().children(parent()).size(), 1u);
    EXPECT_EQ(support.tree().children(folder).size(), 2u);
    EXPECT_EQ(requests("PUT", "/upload"), sent); // no content sent again
}

TEST_F(ReportUploadTest, ContentThePlatformKnowsByItsHashIsNotSent)
{
    support.tree().add_file(parent(), "elsewhere.bin", "shared bytes", support_account.id);
    put("dump.bin", "shared bytes");
    ASSERT_TRUE(upload());
    EXPECT_EQ(requests("PUT", "/upload"), 0u);
    const std::vector<PlatformNode> files = support.tree().children(report_folder());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(*support.tree().content(files[0].id), "shared bytes");
}

TEST_F(ReportUploadTest, HashMismatchDeletesTheEntry)
{
    LogFile log;
    put("a.txt", "content");
    support.script("PUT", "/api/file/{id}/upload",
                   {FaultStep::malformed(
                       R"({"id":1,"name":"a.txt","size":7,"hash":"00000000000000000000000000000000"})")});
    EXPECT_FALSE(upload());
    EXPECT_TRUE(support.tree().children(report_folder()).empty());
    EXPECT_EQ(requests("DELETE", "/api/file/"), 1u);
    EXPECT_NE(
        log.text().find("[LOG] erreur export : md5 local et distant diff?rents pour '" + report + "/a.txt'"),
        std::string::npos);
}

TEST_F(ReportUploadTest, RefusedContentDeletesTheEntry)
{
    LogFile log;
    put("a.txt", "content");
    support.script_statuses("PUT", "/api/file/{id}/upload", {500});
    EXPECT_FALSE(upload());
    EXPECT_TRUE(support.tree().children(report_folder()).empty());
    EXPECT_NE(log.text().find("[LOG] erreur export : impossible de modifier le fichier distant"),
              std::string::npos);
}

TEST_F(ReportUploadTest, FailureOnTheThirdFileKeepsTheFirstTwo)
{
    put("a.txt", "1");
    put("b.txt", "22");
    put("c.txt", "333");
    support.script("PUT", "/api/file/{id}/upload", {FaultStep(), FaultStep(), FaultStep::answer(500)});
    EXPECT_FALSE(upload());
    EXPECT_EQ(support.tree().children(report_folder()).size(), 2u);
}

TEST_F(ReportUploadTest, EmptyReportFolderMakesTheLevels)
{
    EXPECT_TRUE(upload());
    EXPECT_NE(report_folder(), 0u);
}

TEST_F(ReportUploadTest, SingleFileIsSentUnderItsOwnName)
{
    put("a.txt", "one");
    put("b.txt", "two");
    ASSERT_TRUE(client->upload_bug_report(report + "/b.txt", false, parent(), "platform.example.invalid",
                                          "alice_1001", "single"));
    const std::vector<PlatformNode> files = support.tree().children(report_folder("single"));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, "b.txt");
}

TEST_F(ReportUploadTest, MissingReportFolderCannotBeListed)
{
    LogFile log;
    EXPECT_FALSE(client->upload_bug_report(report + "/gone", true, parent(), "p", "u", "f"));
    EXPECT_NE(
        log.text().find("[LOG] erreur export : impossible de lister le contenu de '" + report + "/gone'"),
        std::string::npos);
}

TEST_F(ReportUploadTest, LevelUnderAnotherCaseFailsWithCauseThree)
{
    LogFile log;
    support.tree().add_folder(parent(), "PLATFORM.example.invalid", support_account.id);
    EXPECT_FALSE(upload());
    EXPECT_NE(log.text().find("[LOG] erreur export : impossible de recupere ou cree le dossier distant "
                              "'platform.example.invalid', cause=3"),
              std::string::npos);
}

TEST_F(ReportUploadTest, RefusedThirdLevelIsLoggedWithItsCause)
{
    LogFile log;
    support.script("POST", "/api/folder", {FaultStep(), FaultStep(), FaultStep::answer(403)});
    EXPECT_FALSE(upload());
    EXPECT_NE(log.text().find("[LOG] erreur export : impossible de recuperer ou cree le dossier distant "
                              "'platform.example.invalid/alice_1001/alice-14_12_2026-01_02_03', cause=2"),
              std::string::npos);
}

TEST_F(ReportUploadTest, DatabasesHoldingSecretsStayAndTextGoesMasked)
{
    LogFile log;
    configurationmanager::get_instance()->setAccessToken("access-token-0123456789");
    put("config.db", "SQLite format 3");
    put("config.db-wal", "journal");
    put("config.db.tvarch", "compressed");
    put("log.txt", "line\nAuthorization: Bearer access-token-0123456789\n");
    put("support.txt", "pw " + supportcredentials::password());
    put("dump.bin", std::string("bin\0ary ", 8) + "access-token-0123456789");
    put("clean.txt", "nothing secret");
    ASSERT_TRUE(upload());
    std::map<std::string, std::string> sent;
    for (const PlatformNode& file : support.tree().children(report_folder()))
        sent[file.name] = *support.tree().content(file.id);
    EXPECT_EQ(sent, (std::map<std::string, std::string>{{"clean.txt", "nothing secret"},
                                                        {"log.txt", "line\nAuthorization: Bearer ********\n"},
                                                        {"support.txt", "pw ********"}}));
    const std::string text = log.text();
    EXPECT_NE(text.find("fichier non envoye, il contient des donnees secretes '" + report + "/config.db'"),
              std::string::npos);
    EXPECT_NE(text.find("fichier non envoye, il contient des donnees secretes '" + report + "/dump.bin'"),
              std::string::npos);
    EXPECT_EQ(text.find(supportcredentials::password()), std::string::npos);
    // The report folder keeps its files as they were.
    EXPECT_EQ(read_file(report + "/log.txt"), "line\nAuthorization: Bearer access-token-0123456789\n");
    configurationmanager::get_instance()->setAccessToken("");
}

TEST_F(ReportUploadTest, PackedLogIsCheckedOnItsContent)
{
    configurationmanager::get_instance()->setAccessToken("access-token-0123456789");
    put("log.txt", "GET /x\nAuthorization: Bearer access-token-0123456789\n");
    ASSERT_TRUE(Compression::compressFile(QString::fromStdString(report + "/log.txt")));
    ASSERT_EQ(0, ::unlink((report + "/log.txt").c_str()));
    put("broken.txt.tvarch", "not an archive");
    ASSERT_TRUE(upload());
    const std::vector<PlatformNode> files = support.tree().children(report_folder());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, "log.txt.tvarch");
    const std::string packed = *support.tree().content(files[0].id);
    EXPECT_EQ(qUncompress(QByteArray::fromStdString(packed)).toStdString(),
              "GET /x\nAuthorization: Bearer ********\n");
    configurationmanager::get_instance()->setAccessToken("");
}

TEST_F(ReportUploadTest, ConfigurationCopyUnderAnotherNameIsNeverSent)
{
    const std::string token = "tok-9f8e7d6c5b4a";
    std::string stored;
    ASSERT_TRUE(osintegration::crypt_for_user(token, stored));
    {
        ruvedtest::SqliteFile copy(report + "/settings-old.bin");
        ASSERT_EQ(copy.exec("CREATE TABLE settings (access_token TEXT, refresh_token TEXT);"
                            "INSERT INTO settings VALUES ('" +
                            stored + "', '');"),
                  SQLITE_OK);
        ruvedtest::SqliteFile other(report + "/states.db");
        ASSERT_EQ(other.exec("CREATE TABLE states (path TEXT); INSERT INTO states VALUES ('a');"), SQLITE_OK);
    }
    ASSERT_TRUE(Compression::compressFile(QString::fromStdString(report + "/settings-old.bin")));
    configurationmanager::get_instance()->setAccessToken(token);
    EXPECT_TRUE(reportupload::holds_secret(report + "/settings-old.bin", {}));
    ASSERT_TRUE(upload());
    std::vector<std::string> names;
    for (const PlatformNode& file : support.tree().children(report_folder()))
        names.push_back(file.name);
    EXPECT_EQ(names, std::vector<std::string>{"states.db"});
    configurationmanager::get_instance()->setAccessToken("");
}

TEST_F(ReportUploadTest, ShortSecretsAreMaskedToo)
{
    userconfig::ProxyConfig proxy;
    proxy.useproxy = true;
    proxy.proxyhost = "127.0.0.1";
    proxy.proxyuser = "me";
    proxy.proxypass = "q7";
    configurationmanager::get_instance()->set_proxy(proxy);
    put("proxy.txt", "user me password q7 end");
    ASSERT_TRUE(upload());
    const std::vector<PlatformNode> files = support.tree().children(report_folder());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(*support.tree().content(files[0].id), "user me password ******** end");
    configurationmanager::get_instance()->set_proxy(userconfig::ProxyConfig());
}

TEST(SecretScan, StoredFormsAndMasking)
{
    std::string encoded;
    ASSERT_TRUE(osintegration::crypt_for_user("abcd", encoded));
    ASSERT_EQ(encoded, "YWJjZA==");
    EXPECT_EQ(reportupload::stored_forms({"abcd", ""}),
              (std::vector<std::string>{"YWJjZA==", "YWJjZA", "abcd"}));
    EXPECT_EQ(reportupload::redact("x abcd YWJjZA== abcdabcd", reportupload::stored_forms({"abcd"})),
              "x ******** ******** ****************");
}

TEST(SecretScan, SecretCutBetweenTwoReadsIsFound)
{
    TempDir dir;
    const std::string secret = "0123456789abcdef";
    std::string content(64 * 1024 - 5, 'x');
    content += secret + "tail";
    write_file(dir.child("big"), content);
    EXPECT_TRUE(reportupload::holds_secret(dir.child("big"), {secret}));
    EXPECT_FALSE(reportupload::holds_secret(dir.child("big"), {"not-in-there"}));
}

TEST(SupportCredentials, SettingWithTheProgramsDefault)
{
    supportcredentials::reset();
    EXPECT_EQ(supportcredentials::login(), "assist");
    EXPECT_EQ(supportcredentials::password().size(), 12u);
    EXPECT_EQ(supportcredentials::password(), supportcredentials::default_password());
    supportcredentials::set("other", "another-password");
    EXPECT_EQ(supportcredentials::login(), "other");
    EXPECT_EQ(supportcredentials::password(), "another-password");
    supportcredentials::set("", "");
    EXPECT_EQ(supportcredentials::login(), "assist");
    EXPECT_EQ(supportcredentials::password(), supportcredentials::default_password());
}

// Arguments are checked in order; nothing reaches the platform.
struct ArgumentCase
{
    std::string name;
    std::string report;
    long long parent;
    std::string platform, user, folder;
    std::vector<std::string> lines;
};
API_CASE_PRINTER(ArgumentCase)

class ReportArgumentTest : public ReportUploadTest, public ::testing::WithParamInterface<ArgumentCase>
{
};

TEST_P(ReportArgumentTest, RefusedWithItsLineAndNoRequest)
{
    const ArgumentCase& c = GetParam();
    LogFile log;
    const std::size_t before = support.requests().size();
    const long long parent_id = c.parent == 1 ? parent() : c.parent;
    EXPECT_FALSE(client->upload_bug_report(c.report.empty() ? "" : report, true, parent_id, c.platform,
                                           c.user, c.folder));
    EXPECT_EQ(support.requests().size(), before);
    const std::string text = log.text();
    std::size_t at = 0;
    for (const std::string& line : c.lines) {
        at = text.find(line, at);
        EXPECT_NE(at, std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ReportArgumentTest,
    ::testing::Values(
        ArgumentCase{"VirtualRoot",
                     "r",
                     -1,
                     "p",
                     "u",
                     "f",
                     {"[LOG] erreur export : le dossier id=-1 est un dossier virtuel",
                      "[LOG] erreur export : ID dossier invalide"}},
        ArgumentCase{
            "VirtualShared",
            "r",
            -2,
            "p",
            "u",
            "f",
            {"le dossier id=-2 est un dossier virtuel", "[LOG] erreur export : ID dossier invalide"}},
        ArgumentCase{
            "VirtualCompany",
            "r",
            -3,
            "p",
            "u",
            "f",
            {"le dossier id=-3 est un dossier virtuel", "[LOG] erreur export : ID dossier invalide"}},
        ArgumentCase{"NoReport",
                     "",
                     1,
                     "p",
                     "u",
                     "f",
                     {"[LOG] erreur export : le dossier de rapport n'est pas defini"}},
        ArgumentCase{"ParentZero", "r", 0, "p", "u", "f", {"[LOG] erreur export : ID dossier invalide"}},
        ArgumentCase{
            "NoPlatform", "r", 1, "", "u", "f", {"[LOG] erreur export : la plateforme n'est pas defini"}},
        ArgumentCase{
            "NoUser", "r", 1, "p", "", "f", {"[LOG] erreur export : le nom d'utilisateur n'est pas defini"}},
        ArgumentCase{"NoFolderName",
                     "r",
                     1,
                     "p",
                     "u",
                     "",
                     {"[LOG] erreur export : le nom du dossier n'est pas defini"}}),
    ruvedtest::CaseName());

} // namespace

} // namespace RUVED_UNITY_ID
} // namespace apitest
