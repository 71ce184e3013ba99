// scripts/run.sh for real, with the programs of this build: the local
// platform process and the client process, signed in through the OAuth code
// flow, in a temporary home. A file written into the folder reaches the
// platform, a file made on the platform reaches the folder; Ctrl-C stops
// both; a second run goes on without a new account or a new download. What
// run.sh prints is its own account of the client's status; the client's
// output goes beside its log, and the log reads as UTF-8.
#include "MiscClasses/utf8text.h"
#include "api/apifunctions.h"
#include "http/http_response.h"
#include "http/trust_store.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/temp_env.h"
#include "tools/localplatform/platform_tree.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace RUVED_UNITY_ID {

namespace {

using namespace ruvedtest;
using clock_type = std::chrono::steady_clock;

constexpr auto start_limit = std::chrono::seconds(120);
constexpr auto sync_limit = std::chrono::seconds(90);

// Polls a condition until it holds or the limit passes.
bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit)
{
    const auto deadline = clock_type::now() + limit;
    while (!condition()) {
        if (clock_type::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

std::string file_or_empty(const std::string& path)
{
    return std::filesystem::exists(path) ? read_file(path) : std::string();
}

std::unique_ptr<http_response> send(apifunctions& api, const std::string& path,
                                    http_client::method_type method, const std::string& body = "")
{
    return std::unique_ptr<http_response>(
        api.get_api_client().request(path, method, nullptr, body, nullptr, basic_http_client::JSON));
}

class RunScript : public ::testing::Test
{
protected:
    RunScript()
        : platform_port(unused_loopback_port()), folder(home.home() + "/Sync"),
          client_log(home.home() + "/.Brindlecove Ruved/Logs/log.txt")
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("BRINDLECOVE_OAUTH_PORT", QString::number(unused_loopback_port()));
        script.setProcessEnvironment(environment);
        script.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~RunScript() override
    {
        if (script.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(script.processId()), SIGINT);
            if (!script.waitForFinished(60000))
                script.kill();
        }
    }

    void start()
    {
        run_start = file_or_empty(output_file).size();
        script.setStandardOutputFile(QString::fromStdString(output_file), QIODevice::Append);
        script.start("bash", {RUVED_SOURCE_DIR "/scripts/run.sh", "--programs", RUVED_BUILD_DIR, "--port",
                              QString::number(platform_port), "--folder", QString::fromStdString(folder)});
        ASSERT_TRUE(script.waitForStarted(10000));
    }

    // What run.sh has printed so far in this run.
    std::string printed()
    {
        output = file_or_empty(output_file).substr(run_start);
        return output;
    }

    // Ctrl-C: run.sh stops the client, then the platform.
    int interrupt()
    {
        ::kill(static_cast<pid_t>(script.processId()), SIGINT);
        if (!script.waitForFinished(90000))
            return -1;
        printed();
        return script.exitStatus() == QProcess::NormalExit ? script.exitCode() : -1;
    }

    // Signed in with the demo account's password, as a script would, over
    // TLS checked against the authority of the platform's current start.
    std::unique_ptr<apifunctions> platform_client()
    {
        trust_store::add_test_authority(file_or_empty(authority_file));
        auto api = std::make_unique<apifunctions>(true, "127.0.0.1", platform_port);
        EXPECT_EQ(api->authenticate("", "demo", "demo"), 0);
        return api;
    }

    // The lines run.sh printed in this run, in order, each found after the last.
    bool printed_in_order(const std::vector<std::string>& lines)
    {
        const std::string text = printed();
        std::size_t at = 0;
        for (const std::string& line : lines) {
            at = text.find(line, at);
            if (at == std::string::npos)
                return false;
            at += line.size();
        }
        return true;
    }

    bool initialised()
    {
        return file_or_empty(client_log).find("[APP] Initialisation terminee") != std::string::npos;
    }

    FakeHome home;
    unsigned short platform_port;
    std::string folder;
    std::string client_log;
    std::string output_file = home.root() + "/run.out";
    std::string authority_file = home.data() + "/brindlecove-ruved-localplatform/ca.pem";
    std::size_t run_start = 0;
    QProcess script;
    std::string output;
};

TEST_F(RunScript, SyncsBothWaysWithTheLocalPlatformStopsOnCtrlCAndResumes)
{
    start();
    ASSERT_TRUE(
        eventually([&] { return initialised() || script.state() == QProcess::NotRunning; }, start_limit))
        << printed();
    ASSERT_TRUE(initialised()) << printed() << file_or_empty(client_log);
    EXPECT_NE(printed().find("run.sh: local folder  " + folder + " (new task)"), std::string::npos) << output;
    EXPECT_NE(output.find("brindlecove-ruved-localplatform"), std::string::npos) << output;
    // The first synchronisation brings the platform's file.
    // The account's private space is the folder named after the account.
    const std::string space = folder + "/demo";
    const std::string welcome = space + "/welcome.txt";
    ASSERT_TRUE(eventually([&] { return file_or_empty(welcome) == "Bienvenue\n"; }, sync_limit))
        << file_or_empty(client_log);
    // What run.sh tells, read from the client's status: the platform, the
    // account, the first sync's progress with its rate, then in sync.
    const std::string address = "https://127.0.0.1:" + std::to_string(platform_port);
    EXPECT_TRUE(eventually(
        [&] {
            return printed_in_order(
                {"run.sh: local platform started: " + address + "\n", "run.sh: signed in as demo\n",
                 "run.sh: first sync: 1 of 1 files, 10 B of 10 B (", " B/s)\n", "run.sh: in sync\n"});
        },
        sync_limit))
        << output;
    // The client's own output is not among them.
    EXPECT_EQ(printed().find("OS Version is"), std::string::npos) << output;
    EXPECT_EQ(output.find("[DEBUG]"), std::string::npos) << output;
    const std::string console = file_or_empty(home.home() + "/.Brindlecove Ruved/Logs/console.txt");
    EXPECT_NE(console.find("OS Version is"), std::string::npos);
    // Plain words of this desktop: no pictograms (U+2600 to U+27BF, or beyond
    // U+FFFF), no other system's servers or prompts.
    const auto pictogram = [](const std::string& text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto byte = static_cast<unsigned char>(text[i]);
            const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
            if (byte >= 0xF0 || (byte == 0xE2 && next >= 0x98 && next <= 0x9F))
                return true;
        }
        return false;
    };
    EXPECT_FALSE(pictogram(console)) << console;
    for (const char* foreign : {"MacAppGroupServer", "permission prompts", "App Group"})
        EXPECT_EQ(console.find(foreign), std::string::npos) << foreign;
    EXPECT_EQ(std::filesystem::status(home.home() + "/.Brindlecove Ruved/Logs/console.txt").permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms(0600));

    // Local to platform: the same bytes, by MD5.
    const std::string mine = "written into the folder\n";
    write_file(space + "/from-disk.txt", mine);
    const std::unique_ptr<apifunctions> api = platform_client();
    const auto account = api->get_account_infos();
    const std::unique_ptr<accountinfos> demo(account.first);
    ASSERT_TRUE(demo && !demo->roots.empty());
    const std::string listing_path = "/api/folder/" + std::to_string(demo->roots.front()) + "?depth=1";
    const auto on_platform = [&] {
        const auto listing = send(*api, listing_path, http_client::GET);
        return listing->body.find("\"name\":\"from-disk.txt\"") != std::string::npos &&
               listing->body.find(md5_hex(mine)) != std::string::npos;
    };
    EXPECT_TRUE(eventually(on_platform, sync_limit)) << file_or_empty(client_log);

    // Platform to local: a new file and its content.
    const std::string theirs = "made on the platform\n";
    const auto created = send(*api, "/api/file", http_client::POST,
                              "{\"name\":\"from-platform.txt\",\"hash\":\"0\",\"parent_id\":0}");
    ASSERT_EQ(created->http_code, 201u) << created->body;
    const std::string id = created->body.substr(created->body.find("\"id\":") + 5);
    ASSERT_EQ(send(*api, "/api/file/" + std::to_string(std::stoull(id)) + "/upload", http_client::PUT, theirs)
                  ->http_code,
              200u);
    EXPECT_TRUE(eventually([&] { return file_or_empty(space + "/from-platform.txt") == theirs; }, sync_limit))
        << file_or_empty(client_log);
    // The work after the first sync shows its progress too.
    EXPECT_TRUE(eventually(
        [&] {
            return printed_in_order(
                {"run.sh: first sync: ", "run.sh: in sync\n", "run.sh: syncing: ", " files, "});
        },
        sync_limit))
        << output;

    EXPECT_EQ(interrupt(), 0) << output;
    EXPECT_NE(output.find("run.sh: client stopped (status 0)"), std::string::npos) << output;
    EXPECT_NE(output.find("run.sh: local platform stopped (status 0)"), std::string::npos) << output;
    EXPECT_NE(file_or_empty(client_log).find("[APP] Fils d'execution du demarrage arretes"),
              std::string::npos);
    EXPECT_TRUE(utf8text::is_valid(file_or_empty(client_log)));

    // The second run: the same account and task, nothing downloaded again.
    struct stat before = {};
    ASSERT_EQ(::stat(welcome.c_str(), &before), 0);
    std::filesystem::remove(client_log);
    // Written while the client was away: work for the restart, which is no first sync.
    const std::string offline = "written while stopped\n";
    write_file(space + "/offline.txt", offline);
    start();
    ASSERT_TRUE(
        eventually([&] { return initialised() || script.state() == QProcess::NotRunning; }, start_limit))
        << printed();
    ASSERT_TRUE(initialised()) << printed() << file_or_empty(client_log);
    EXPECT_EQ(printed().find("(new task)"), std::string::npos) << output;
    EXPECT_NE(file_or_empty(home.data() + "/brindlecove-ruved-localplatform/platform.out")
                  .find("resumed from the data folder"),
              std::string::npos)
        << "the same account";
    const std::string log = file_or_empty(client_log);
    EXPECT_EQ(log.find("[OAUTH] debut authentification"), std::string::npos) << "no new sign-in";
    struct stat after = {};
    ASSERT_EQ(::stat(welcome.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "welcome.txt was not downloaded again";
    EXPECT_EQ(file_or_empty(space + "/from-platform.txt"), theirs);
    // Only the file written meanwhile to send: signed in, its progress, in sync, no first sync.
    EXPECT_TRUE(eventually(
        [&] {
            return printed_in_order(
                {"run.sh: signed in as demo\n", "run.sh: syncing: 1 of ", " files, ", "run.sh: in sync\n"});
        },
        sync_limit))
        << output;
    EXPECT_EQ(output.find("first sync"), std::string::npos) << output;
    EXPECT_EQ(interrupt(), 0) << output;

    // The first-run setup shows only before the first configuration: run.sh
    // says so, stops its platform and starts no client.
    QProcess setup;
    setup.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment desktop = QProcessEnvironment::systemEnvironment();
    desktop.insert("DISPLAY", ":0"); // a desktop session, though no window opens here
    setup.setProcessEnvironment(desktop);
    setup.start("bash", {RUVED_SOURCE_DIR "/scripts/run.sh", "--programs", RUVED_BUILD_DIR, "--port",
                         QString::number(platform_port), "--setup"});
    ASSERT_TRUE(setup.waitForFinished(60000));
    const std::string told = setup.readAll().toStdString();
    EXPECT_EQ(setup.exitCode(), 2) << told;
    EXPECT_NE(told.find("run.sh: --setup: the client is already set up"), std::string::npos) << told;
    EXPECT_NE(told.find("run.sh: local platform stopped (status 0)"), std::string::npos) << told;
    EXPECT_EQ(told.find("the first-run setup window opens"), std::string::npos) << told;
}

} // namespace

} // namespace RUVED_UNITY_ID
