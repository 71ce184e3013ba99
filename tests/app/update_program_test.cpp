// The program itself: a copy installed in a temporary folder updates itself
// from the local platform and is started again, and a crash of the program
// leaves a dump that its next start sends to the support server.
#include "MiscClasses/appfilesystem.h"
#include "api/supportcredentials.h"
#include "ipc/externalconfig.h"
#include "platform/paths.h"
#include "platform/services.h"
#include "platform/single_instance.h"
#include "storage/databasesynchronisation.h"
#include "storage/userconfig.h"
#include "tests/support/file_wait.h"
#include "tests/support/temp_env.h"
#include "tests/support/time_factor.h"
#include "tools/localplatform/fake_platform.h"
#include "tools/localplatform/update_package.h"

#include <QByteArray>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace RUVED_UNITY_ID {

namespace {

using namespace ruvedtest;
namespace fs = std::filesystem;

// Runs the real program as a child process and watches it from outside. The ProgramFixture
// constructor writes an account, the update and support addresses and the update key into the
// temporary home, then lets go of the storage so that the child can read them. The tests follow
// the program through its log file, the instance lock, /proc and the requests the local server
// saw, and stop it with a signal where it does not end by itself. The log line on the platform
// address serves throughout as the sign that start-up has got past the update step.
FakePlatform::Options tls()
{
    FakePlatform::Options options;
    options.tls = true;
    return options;
}

// Polls every 100 ms until the deadline, which time_factor() scales. The extra call at the end
// catches a condition that came true during the last sleep.
bool eventually(const std::function<bool()>& holds, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds) * time_factor();
    while (std::chrono::steady_clock::now() < deadline) {
        if (holds())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return holds();
}

// A process that is gone, or a zombie nobody reaps.
bool ended(qint64 pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    // The program name stands in brackets and may itself contain spaces or brackets, so the search
    // is for the last ')'. The state letter is two places on: in "42 (prog) Z 1" the bracket is at
    // index 8 and the Z at 10.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// The pid written in the instance lock by the process that holds it; 0 when none.
qint64 instance_holder()
{
    platform::lockfile_instance probe;
    // The file is read only once the lock is known to be held by another process, so a lock file
    // nobody holds counts as 0.
    if (!probe.held_elsewhere())
        return 0;
    QLockFile lock(QString::fromStdString(platform::private_temp_folder() + "/instance.lock"));
    qint64 pid = 0;
    QString host, application;
    return lock.getLockInfo(&pid, &host, &application) ? pid : 0;
}

// A client configured for a platform that does not answer: it keeps signing
// in after its start-up checks, until it is stopped.
class ProgramFixture : public ::testing::Test
{
protected:
    ProgramFixture() : server(tls())
    {
        auto* facade = databasesynchronisation::get_instance();
        userconfig stored;
        stored.apiHost = "127.0.0.1";
        stored.useSsl = false;
        stored.port = 9; // discard: nothing answers
        stored.accountid = "1001";
        stored.username = "alice";
        stored.acceptReports = true;
        stored.helper = false;
        EXPECT_TRUE(facade->set_config(&stored));
        syncjob task;
        task.local_folder = home.root() + "/Sync";
        fs::create_directories(task.local_folder);
        task.remote_folder_id = 5;
        EXPECT_GT(facade->addTask(task), 0);
        // Updates and support share the TLS server, while the client's own sign-in goes to port 9
        // and fails.
        const std::string server_address = "127.0.0.1:" + std::to_string(server.port());
        EXPECT_TRUE(facade->set_property("updateserver", server_address));
        EXPECT_TRUE(facade->set_property("updatepublickey", key.public_key()));
        EXPECT_TRUE(facade->set_property("supportserver", server_address));
        // Closed before a child starts, so that this process does not hold on to storage which the
        // program opens itself.
        databasesynchronisation::dispose();
        // A child cannot see an authority registered in this process, so it gets the certificate
        // as a file, named in SSL_CERT_FILE by start().
        write_file(ca_file, server.ca()->ca_pem());
    }

    // Keeps the inherited environment and adds the certificate path. A failed ASSERT here leaves
    // only this helper, so the calling test still runs on to its next line.
    void start(QProcess& process, const std::string& program)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("SSL_CERT_FILE", QString::fromStdString(ca_file));
        process.setProcessEnvironment(environment);
        process.start(QString::fromStdString(program), QStringList());
        ASSERT_TRUE(process.waitForStarted(30000));
    }

    std::string log_path() const { return filesystem::get_default_log_file_location(); }
    std::size_t count_in_log(const std::string& needle) const
    {
        const std::string text = fs::exists(log_path()) ? read_file(log_path()) : std::string();
        std::size_t count = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++count;
        return count;
    }

    // Comes first because ca_file, and install in a derived fixture, are built from its root.
    FakeHome home;
    FakePlatform server;
    UpdateSigningKey key;
    std::string ca_file = home.root() + "/update-ca.pem";
};

class ProgramUpdate : public ProgramFixture
{
protected:
    std::string install = home.root() + "/install";
};

TEST_F(ProgramUpdate, ACopyInATemporaryFolderUpdatesItselfAndRunsAgain)
{
    fs::create_directories(install);
    const std::string built = RUVED_INSTALLABLE_APP_PATH;
    fs::copy_file(built, install + "/brindlecove-ruved");
    fs::copy_file(fs::path(RUVED_APP_PATH).parent_path() / "updateScript.sh", install + "/updateScript.sh");
    // Fixed at 0755 whatever the umask, since a folder others may write in is refused.
    fs::permissions(install, fs::perms(0755));
    UpdateOffer offer;
    // The packaged program is the same binary, so its contents cannot show that it was installed;
    // the added release notes can. As its version is unchanged too, an offer that stayed open
    // would match again after the restart.
    offer.package = make_tar({{"brindlecove-ruved", read_file(built), '0', 0755, ""},
                              {"release-notes.txt", "2.1.26\n", '0', 0644, ""}});
    offer.signature = key.sign_release(offer.version, offer.name, offer.package);
    offer.downloads = 1; // the restarted program is then offered nothing
    server.updates().offer(offer);
    // Left by an earlier run: the exit clean-up removes it.
    ASSERT_TRUE(externalconfig::set_tcp_server_port(6060));

    QProcess old_process;
    start(old_process, install + "/brindlecove-ruved");
    // Read while the process runs, because QProcess reports 0 once it has ended.
    const qint64 old_pid = old_process.processId();
    ASSERT_TRUE(old_process.waitForFinished(static_cast<int>(120000 * time_factor())))
        << read_file(log_path());
    EXPECT_EQ(old_process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(old_process.exitCode(), 0);
    const std::string output = old_process.readAllStandardOutput().toStdString();
    EXPECT_NE(output.find("Update script launched successfully. Exiting app."), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(filesystem::get_tcp_srv_info_location())) << "the exit clean-up ran";

    // The script installed the package and started the program again.
    ASSERT_TRUE(eventually([&] { return fs::exists(install + "/release-notes.txt"); }, 60))
        << read_file(log_path());
    EXPECT_EQ(read_file(install + "/release-notes.txt"), "2.1.26\n");
    qint64 new_pid = 0;
    ASSERT_TRUE(eventually(
        [&] {
            // The lock may be free or still belong to the old process for a while, so both 0 and
            // the old pid mean that the wait goes on.
            new_pid = instance_holder();
            return new_pid != 0 && new_pid != old_pid;
        },
        60))
        << read_file(log_path());
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(new_pid) + "/exe"),
              fs::path(install) / "brindlecove-ruved");
    // The new process checks for an update too, and goes on initialising.
    EXPECT_TRUE(eventually([&] { return server.updates().queries().size() == 2; }, 60));
    const std::string address = "[API] Adresse de la plateforme";
    const std::string text = wait_for_content(log_path(), address, 60000);
    EXPECT_NE(text.find(address), std::string::npos);
    // Only the new process wrote it: the launched update ended the old one's
    // start-up before the initialisation. (Read when the old one ended, the
    // log could already hold the new one's lines.)
    EXPECT_EQ(text.find(address), text.rfind(address)) << text;
    EXPECT_EQ(server.requests_to("/updates/brindlecove-ruved-2.1.26.tar").size(), 1u);

    ::kill(static_cast<pid_t>(new_pid), SIGTERM);
    // The script started this process, so no QProcess here can wait for it; /proc is watched
    // instead.
    EXPECT_TRUE(eventually([&] { return ended(new_pid); }, 60));
}

TEST_F(ProgramUpdate, ARefusedPackageLeavesTheProgramRunning)
{
    UpdateOffer offer;
    offer.package = make_tar({{"release-notes.txt", "2.1.26\n", '0', 0644, ""}});
    // A new key signs the offer while the program holds the public half of the fixture's key. The
    // package is otherwise well formed, which leaves the signature as the reason for refusal.
    offer.signature = UpdateSigningKey().sign_release(offer.version, offer.name, offer.package);
    server.updates().offer(offer);

    QProcess process;
    start(process, RUVED_APP_PATH);
    const std::string text = wait_for_content(log_path(), "[API] Adresse de la plateforme", 60000);
    EXPECT_NE(text.find("[APP] Mise a jour refusee (signature invalide)"), std::string::npos) << text;
    EXPECT_EQ(process.state(), QProcess::Running);
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_FALSE(fs::exists(home.home() + "/.Brindlecove Ruved/Updates/brindlecove-ruved-2.1.26.tar"));
    EXPECT_FALSE(fs::exists(home.home() + "/.Brindlecove Ruved/Updates/unpacked"));
}

class ProgramRestart : public ProgramFixture
{
};

TEST_F(ProgramRestart, ARestartedProgramWaitsForTheOldProcessInsteadOfEnding)
{
    // This process plays the old one, still ending.
    ASSERT_TRUE(platform::services().instance()->acquire());
    QProcess restarted;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("SSL_CERT_FILE", QString::fromStdString(ca_file));
    restarted.setProcessEnvironment(environment);
    restarted.start(RUVED_APP_PATH, QStringList{"--restarted"});
    ASSERT_TRUE(restarted.waitForStarted(30000));
    // False means still running after 1.5 seconds, while this process holds the lock.
    EXPECT_FALSE(restarted.waitForFinished(1500)) << "a second start would have ended with 1";
    // Only now can the child take the lock, so reaching the log line below proves that it waited
    // and then went on.
    platform::services().instance()->release();
    const std::string text = wait_for_content(log_path(), "[API] Adresse de la plateforme", 60000);
    EXPECT_NE(text.find("[API] Adresse de la plateforme"), std::string::npos) << text;
    restarted.terminate();
    ASSERT_TRUE(restarted.waitForFinished(60000));
    EXPECT_EQ(restarted.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(restarted.exitCode(), 0);
}

// The first file below the folder, at any depth, whose name starts so.
std::optional<PlatformNode> find_file(const PlatformTree& tree, std::uint64_t folder,
                                      const std::string& start)
{
    // Goes through the children in order and enters a folder as soon as it is met. rfind(start, 0)
    // can match only at position 0, which makes it a prefix test.
    for (const PlatformNode& node : tree.children(folder)) {
        if (!node.folder && node.name.rfind(start, 0) == 0)
            return node;
        if (node.folder)
            if (auto found = find_file(tree, node.id, start))
                return found;
    }
    return std::nullopt;
}

class ProgramCrash : public ProgramFixture
{
protected:
    // The account uses the login and password the program itself has for support, so its upload
    // can sign in. The returned account carries the root folders, the first of which sent_dump()
    // searches.
    ProgramCrash()
    {
        FakeAccount wanted;
        wanted.login = supportcredentials::login();
        wanted.password = supportcredentials::password();
        support = server.add_account(wanted);
    }

    // Starts the program and kills it with SIGSEGV; the file it left.
    std::string crash_once()
    {
        QProcess crashing;
        start(crashing, RUVED_APP_PATH);
        // Well into its start-up (signing in), its fatal signals long watched.
        EXPECT_NE(wait_for_content(log_path(), "[API] Adresse de la plateforme", 60000)
                      .find("[API] Adresse de la plateforme"),
                  std::string::npos);
        ::kill(static_cast<pid_t>(crashing.processId()), SIGSEGV);
        // These checks are non-fatal because ASSERT cannot be used in a function that returns a
        // value; callers therefore test the returned path for being empty.
        EXPECT_TRUE(crashing.waitForFinished(60000));
        EXPECT_EQ(crashing.exitStatus(), QProcess::CrashExit);
        std::string pending;
        for (const auto& entry : fs::directory_iterator(dumps))
            if (entry.path().extension() == ".pending")
                pending = entry.path().string();
        EXPECT_NE(read_file(pending).find("Signal: 11 (SIGSEGV)"), std::string::npos) << pending;
        return pending;
    }

    std::optional<PlatformNode> sent_dump()
    {
        return find_file(server.tree(), support.roots.front(), "dump-v2.1.25.0-linux-");
    }

    FakeAccount support;
    std::string dumps = home.home() + "/.Brindlecove Ruved/Dumps";
};

TEST_F(ProgramCrash, ASegmentationFaultLeavesADumpThatTheNextStartSends)
{
    const std::string pending = crash_once();
    ASSERT_FALSE(pending.empty());

    QProcess next;
    start(next, RUVED_APP_PATH);
    std::optional<PlatformNode> sent;
    EXPECT_TRUE(eventually(
        [&] {
            sent = sent_dump();
            return sent.has_value();
        },
        90))
        << read_file(log_path());
    next.terminate();
    ASSERT_TRUE(next.waitForFinished(60000));
    ASSERT_TRUE(sent.has_value());
    // The dump travels in the format of qCompress(). Missing content gives an empty text, on which
    // the searches below fail.
    const std::string dump =
        qUncompress(QByteArray::fromStdString(server.tree().content(sent->id).value_or(""))).toStdString();
    EXPECT_NE(dump.find("Signal: 11 (SIGSEGV)"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Backtrace:"), std::string::npos) << dump;
    EXPECT_FALSE(fs::exists(pending));
    for (const auto& entry : fs::directory_iterator(dumps))
        EXPECT_EQ(entry.path().filename().string().rfind("dump-", 0), std::string::npos)
            << "sent dumps are cleaned: " << entry.path();
}

TEST_F(ProgramCrash, WithAutomaticReportsOffTheDumpIsKeptAndNotSent)
{
    auto* facade = databasesynchronisation::get_instance();
    // Changes one flag in a copy of the stored settings, so the addresses and account stay as the
    // fixture wrote them.
    userconfig stored = *facade->get_config();
    stored.acceptReports = false;
    ASSERT_TRUE(facade->set_config(&stored));
    databasesynchronisation::dispose();
    const std::string pending = crash_once();
    ASSERT_FALSE(pending.empty());

    // The crashed run already wrote this line, so its presence proves nothing. The count is taken
    // before the second start and must rise: from 1 to at least 2, for instance.
    const std::size_t signing_in = count_in_log("[API] Adresse de la plateforme");
    QProcess next;
    start(next, RUVED_APP_PATH);
    // Past its start-up's report step: it signs in.
    EXPECT_TRUE(eventually([&] { return count_in_log("[API] Adresse de la plateforme") > signing_in; }, 60));
    next.terminate();
    ASSERT_TRUE(next.waitForFinished(60000));
    // Asked after the program has ended, when it can no longer send anything.
    EXPECT_FALSE(sent_dump().has_value());
    EXPECT_TRUE(fs::exists(pending)) << "taken only by a report";
}

} // namespace

} // namespace RUVED_UNITY_ID
