// The update check against the local platform acting as the update server:
// a newer, signed package is downloaded, checked, unpacked inside the updates
// folder and handed to the update script; any package that fails a check is
// deleted and nothing is started.
#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/macoswrapper.h"
#include "app/update/updatesettings.h"
#include "app/update/updatetask.h"
#include "http/trust_store.h"
#include "platform/recording_services.h"
#include "platform/services.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_env.h"
#include "tools/localplatform/fake_platform.h"
#include "tools/localplatform/update_package.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

using namespace ruvedtest;
namespace fs = std::filesystem;

// Drives updatetask::check_update() against a TLS server inside the test process. The UpdateCheck
// fixture points the process-wide settings, trust store, services and user prompts at test
// doubles, and its destructor undoes them. A test offers a package, runs the check, then judges it
// by the answer, the prompts counted, the launches recorded, the requests seen and the files left
// in the temporary home. The refusal table reuses that fixture, while the version table calls
// updatetask::is_update() directly and needs no server.
const std::string script_text = "#!/bin/sh\n# the update script\n";

FakePlatform::Options tls()
{
    FakePlatform::Options options;
    options.tls = true;
    return options;
}

// The character in a tar entry is its type, '0' for a regular file and '5' for a folder. The modes
// 0755 and 0644 are wider than those the first test expects on disk, so that unpacking is seen to
// narrow them.
std::string release_package()
{
    return make_tar({{"brindlecove-ruved", "the new program", '0', 0755, ""},
                     {"Resources", "", '5', 0755, ""},
                     {"Resources/notes.txt", "2.1.26", '0', 0644, ""}});
}

class UpdateCheck : public ::testing::Test
{
protected:
    UpdateCheck() : server(tls())
    {
        trust_store::add_test_authority(server.ca()->ca_pem());
        updatesettings::set_server(server.host(), server.port());
        updatesettings::set_public_key(key.public_key());
        fs::create_directories(program);
        write_file(program + "/updateScript.sh", script_text);
        fs::permissions(program + "/updateScript.sh", fs::perms(0644));
        platform::services().set_program_directory(program);
        platform::services().set_launcher(launcher);
        macoswrapper::update_user user;
        // The callbacks capture the fixture and read accept when the question is asked, so a test
        // may change the answer after construction.
        user.ask_install = [this] {
            ++asked;
            return accept;
        };
        user.tell = [this](const std::string& title, const std::string&) { told = title; };
        macoswrapper::update_user_slot().install(std::make_shared<const macoswrapper::update_user>(user));
        configurationmanager::dispose();
        internationalizationmanager::get_instance()->load_static_langs();
    }

    // Runs before any member is destroyed, so server and home still exist here. The callbacks must
    // be uninstalled because they hold a pointer to this fixture; the rest would otherwise carry
    // over into the next test of the process.
    ~UpdateCheck() override
    {
        macoswrapper::update_user_slot().install(nullptr);
        platform::services().reset();
        updatesettings::reset();
        trust_store::clear_test_authorities();
        configurationmanager::dispose();
        databasesynchronisation::dispose();
    }

    void offer(const std::string& package, const std::string& signature)
    {
        UpdateOffer offer;
        offer.package = package;
        offer.signature = signature;
        server.updates().offer(offer);
    }

    // The signature the release of the default offer carries.
    std::string signed_release(const std::string& package) const
    {
        const UpdateOffer plain;
        // The signature binds version, file name and bytes together. offer() leaves the first two
        // at their defaults, so the default offer supplies them here as well; with other values
        // the signature would not match.
        return key.sign_release(plain.version, plain.name, package);
    }

    std::string updates() const { return home.home() + "/.Brindlecove Ruved/Updates"; }
    std::string unpacked() const { return updates() + "/unpacked"; }
    std::size_t downloads() const
    {
        return server.requests_to("/updates/brindlecove-ruved-2.1.26.tar").size();
    }

    FakeHome home;
    FakePlatform server;
    UpdateSigningKey key;
    // Built from home.root(), so it must stay declared after home: members are initialised in
    // declaration order.
    std::string program = home.root() + "/program";
    std::shared_ptr<platform::recording_launcher> launcher = std::make_shared<platform::recording_launcher>();
    bool accept = true;
    int asked = 0;
    std::string told;
};

TEST_F(UpdateCheck, ANewerSignedPackageIsUnpackedInsideTheUpdatesFolderAndHandedToTheScript)
{
    const std::string package = release_package();
    offer(package, signed_release(package));

    EXPECT_TRUE(updatetask::check_update());

    EXPECT_EQ(asked, 1);
    // The script is run from a copy in the data folder, not from the program folder. The shell
    // gets that copy, then the unpacked folder and the program folder as the script's two
    // arguments.
    const std::string copy = home.home() + "/.Brindlecove Ruved/updateScript.sh";
    ASSERT_EQ(launcher->calls().size(), 1u);
    const platform::recording_launcher::call started = launcher->calls().front();
    EXPECT_EQ(started.program, "/bin/sh");
    EXPECT_EQ(started.arguments, (std::vector<std::string>{copy, unpacked(), program}));
    EXPECT_TRUE(started.detached);
    EXPECT_EQ(read_file(copy), script_text);
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms(0700));
    EXPECT_EQ(read_file(unpacked() + "/brindlecove-ruved"), "the new program");
    // The archive asks for 0755; the bits for group and others are dropped, giving 0700. In the
    // same way 0644 becomes 0600 for the notes.
    EXPECT_EQ(fs::status(unpacked() + "/brindlecove-ruved").permissions() & fs::perms::all, fs::perms(0700));
    EXPECT_EQ(read_file(unpacked() + "/Resources/notes.txt"), "2.1.26");
    EXPECT_EQ(fs::status(unpacked() + "/Resources/notes.txt").permissions() & fs::perms::all,
              fs::perms(0600));
    EXPECT_EQ(told, "Update in Progress");
}

TEST_F(UpdateCheck, OnlyTheVersionASignatureNamesIsInstalledAndAnOlderSignedReleaseIsNot)
{
    // Takes the version announced and the version signed apart, so that they can disagree. The
    // file name holds no version and stays the same, which lets one counter follow the downloads
    // of all three offers.
    const auto offer_as = [&](const std::string& version, const std::string& signed_version) {
        UpdateOffer offer;
        offer.version = version;
        offer.name = "brindlecove-ruved.tar";
        offer.package = release_package();
        offer.signature = key.sign_release(signed_version, offer.name, offer.package);
        server.updates().offer(offer);
    };
    const auto package_downloads = [&] {
        return server.requests_to("/updates/brindlecove-ruved.tar").size();
    };

    // The running program is 2.1.25, as the version request shows, so a genuine 2.1.20 is turned
    // down before its package is requested.
    offer_as("2.1.20", "2.1.20");
    EXPECT_FALSE(updatetask::check_update());
    EXPECT_EQ(package_downloads(), 0u) << "an older release is not even fetched";

    // 9.0.0 passes the comparison and costs one download, but the signature was made for 2.1.26,
    // so it does not verify and nothing is unpacked.
    offer_as("9.0.0", "2.1.26");
    EXPECT_FALSE(updatetask::check_update());
    EXPECT_EQ(package_downloads(), 1u);
    EXPECT_FALSE(fs::exists(unpacked()));

    offer_as("2.1.26", "2.1.26");
    EXPECT_TRUE(updatetask::check_update());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(launcher->calls().size(), 1u);
    EXPECT_EQ(read_file(unpacked() + "/Resources/notes.txt"), "2.1.26");
}

TEST_F(UpdateCheck, TheVersionRequestCarriesTheVersionTheSystemAndThePlatform)
{
    auto system = std::make_shared<platform::fixed_system_info>();
    system->os = {14, 0, 0};
    platform::services().set_system_info(system);
    userconfig stored;
    stored.apiHost = "files of.example";
    stored.username = "alice";
    ASSERT_TRUE(databasesynchronisation::get_instance()->set_config(&stored));
    syncjob task;
    task.local_folder = home.root() + "/Sync";
    task.remote_folder_id = 1;
    ASSERT_GT(databasesynchronisation::get_instance()->addTask(task), 0);
    configurationmanager::dispose();

    EXPECT_FALSE(updatetask::check_update());
    system->os = {13, 6, 1};
    EXPECT_FALSE(updatetask::check_update());

    // A zero third number is left out of the system version: {14, 0, 0} gives 14.0 and {13, 6, 1}
    // gives 13.6.1. The platform is the stored apiHost, with its space escaped as %20.
    EXPECT_EQ(
        server.updates().queries(),
        (std::vector<std::string>{"version=2.1.25&os=linux&os_version=14.0&platform=files%20of.example",
                                  "version=2.1.25&os=linux&os_version=13.6.1&platform=files%20of.example"}));
}

TEST_F(UpdateCheck, ADeclinedUpdateAnswersFalseAndStartsNothing)
{
    accept = false;
    const std::string package = release_package();
    offer(package, signed_release(package));
    EXPECT_FALSE(updatetask::check_update());
    // The package is valid, so one question asked shows that the false answer comes from the user
    // and not from a failed check.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(launcher->calls().empty());
}

TEST_F(UpdateCheck, AStoredPackageWithTheRightDigestIsNotDownloadedAgain)
{
    const std::string package = release_package();
    offer(package, signed_release(package));
    // The package is put where a download would have stored it, under the offered name. No request
    // for it and one launch then prove that the stored copy was used.
    fs::create_directories(updates());
    write_file(updates() + "/brindlecove-ruved-2.1.26.tar", package);
    EXPECT_TRUE(updatetask::check_update());
    EXPECT_EQ(downloads(), 0u);
    EXPECT_EQ(launcher->calls().size(), 1u);
}

TEST_F(UpdateCheck, ALaunchThatFailsIsCaughtAndTheProgramGoesOn)
{
    // The package itself passes, so the check gets as far as the launch and fails there; false
    // must come back rather than an exception.
    fs::remove(program + "/updateScript.sh");
    const std::string package = release_package();
    offer(package, signed_release(package));
    EXPECT_FALSE(updatetask::check_update());
    EXPECT_TRUE(launcher->calls().empty());
}

TEST_F(UpdateCheck, AScriptOthersMayWriteIsNotStarted)
{
    fs::permissions(program + "/updateScript.sh", fs::perms(0666));
    const std::string package = release_package();
    offer(package, signed_release(package));
    EXPECT_FALSE(updatetask::check_update());
    EXPECT_TRUE(launcher->calls().empty());
}

// Scripts the old stat() check took: a link to a safe script, a safe script
// in a folder others may change.
TEST_F(UpdateCheck, AScriptReachedThroughALinkOrAnOpenFolderIsNotStarted)
{
    // Each case breaks one condition and repairs it afterwards. mend has to restore the starting
    // state, because the cases share one fixture and the final check needs a sound script and
    // folder.
    struct Case
    {
        const char* name;
        std::function<void()> spoil;
        std::function<void()> mend;
    };
    const std::string script = program + "/updateScript.sh";
    const std::string elsewhere = home.root() + "/elsewhere.sh";
    const Case cases[] = {
        {"link to a safe script",
         [&] {
             // Renaming keeps the 0644 mode, so the link's target would pass a mode test and the
             // link itself is the only thing wrong.
             fs::rename(script, elsewhere);
             fs::create_symlink(elsewhere, script);
         },
         [&] {
             fs::remove(script);
             fs::rename(elsewhere, script);
         }},
        {"folder others may write in", [&] { fs::permissions(program, fs::perms(0777)); },
         [&] { fs::permissions(program, fs::perms(0755)); }},
    };
    const std::string package = release_package();
    offer(package, signed_release(package));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        EXPECT_FALSE(updatetask::check_update());
        EXPECT_TRUE(launcher->calls().empty());
        EXPECT_FALSE(fs::exists(home.home() + "/.Brindlecove Ruved/updateScript.sh"));
        c.mend();
    }
    // Mended, the same offer goes through.
    EXPECT_TRUE(updatetask::check_update());
    EXPECT_EQ(launcher->calls().size(), 1u);
}

struct VersionCase
{
    std::string name;
    unsigned major, minor, patch;
    bool update;
};

class UpdateDecision : public ::testing::TestWithParam<VersionCase>
{
protected:
    FakeHome home;
};

TEST_P(UpdateDecision, OnlyANewerVersionIsAnUpdateOtherwiseTheUpdatesFolderGoes)
{
    const std::string folder = filesystem::get_updates_directory();
    write_file(folder + "/old-package.tar", "an earlier image");
    auto update = std::make_unique<updateconfig>();
    update->major = GetParam().major;
    update->minor = GetParam().minor;
    update->patch = GetParam().patch;
    // The call both decides and deletes, so it has to come before the look at the folder.
    EXPECT_EQ(updatetask::is_update(folder, update), GetParam().update);
    EXPECT_EQ(fs::exists(folder + "/old-package.tar"), GetParam().update);
}

// The rows are measured against 2.1.25 and show that the numbers are compared from the left:
// 1.9.99 is older although 9 and 99 exceed 1 and 25, and 2.2.0 is newer although its patch 0 is
// below 25.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateDecision,
    ::testing::Values(VersionCase{"Same", 2, 1, 25, false}, VersionCase{"OlderPatch", 2, 1, 24, false},
                      VersionCase{"OlderMajor", 1, 9, 99, false}, VersionCase{"NewerPatch", 2, 1, 26, true},
                      VersionCase{"NewerMinor", 2, 2, 0, true}, VersionCase{"NewerMajor", 3, 0, 0, true}),
    CaseName());

// What a refused package is made of.
struct RefusalCase
{
    std::string name;
    // Receives an offer that is already correctly signed and breaks it. The key is there to sign
    // bad contents, the platform to give its port.
    std::function<void(UpdateOffer&, const UpdateSigningKey&, const FakePlatform&)> spoil;
};

class RefusedPackage : public UpdateCheck, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(RefusedPackage, IsDeletedAndNothingIsInstalledOrStarted)
{
    UpdateOffer offer;
    offer.package = release_package();
    offer.signature = key.sign_release(offer.version, offer.name, offer.package);
    // Spoiling comes after signing and before the offer, so a changed version or name keeps the
    // old signature unless the case signs again.
    GetParam().spoil(offer, key, server);
    server.updates().offer(offer);

    EXPECT_FALSE(updatetask::check_update());

    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(launcher->calls().empty());
    EXPECT_FALSE(fs::exists(unpacked()));
    // The folder need not exist after every refusal, and fs::is_empty() throws on a missing path.
    if (fs::exists(updates())) {
        EXPECT_TRUE(fs::is_empty(updates())) << "the package was deleted";
    }
    // From the unpacked folder, ../../evil leads to the data folder, so this is where an escaped
    // file would land.
    EXPECT_FALSE(fs::exists(home.home() + "/.Brindlecove Ruved/evil"));
    EXPECT_FALSE(fs::exists(home.root() + "/evil"));
}

// Signs the replaced package with the right key, so the signature holds and the refusal has to
// come from what the archive contains. It changes the caller's offer and returns a reference to
// it.
UpdateOffer& signed_anew(UpdateOffer& offer, const UpdateSigningKey& key, const std::string& package)
{
    offer.package = package;
    offer.signature = key.sign_release(offer.version, offer.name, package);
    return offer;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedPackage,
    ::testing::Values(
        RefusalCase{"BadSignature",
                    [](UpdateOffer& o, const UpdateSigningKey& k, const FakePlatform&) {
                        o.signature = k.sign_release(o.version, o.name, o.package + "x");
                    }},
        RefusalCase{"SignedByAnotherKey",
                    [](UpdateOffer& o, const UpdateSigningKey&, const FakePlatform&) {
                        const UpdateSigningKey other;
                        o.signature = other.sign_release(o.version, o.name, o.package);
                    }},
        RefusalCase{"ReleaseOfferedAsANewerVersion", [](UpdateOffer& o, const UpdateSigningKey&,
                                                        const FakePlatform&) { o.version = "9.0.0"; }},
        RefusalCase{"SignatureOfThePackageBytesOnly",
                    [](UpdateOffer& o, const UpdateSigningKey& k, const FakePlatform&) {
                        o.version = "9.0.0";
                        // Signs the bytes alone, leaving version and name out, so the offer could
                        // claim any version if such a signature were accepted.
                        o.signature = k.sign(o.package);
                    }},
        RefusalCase{"ReleaseOfferedUnderAnotherName",
                    [](UpdateOffer& o, const UpdateSigningKey&, const FakePlatform&) {
                        o.name = "brindlecove-ruved-9.0.0.tar";
                    }},
        RefusalCase{"NoSignature", [](UpdateOffer& o, const UpdateSigningKey&,
                                      const FakePlatform&) { o.signature.clear(); }},
        RefusalCase{"BadDigest", [](UpdateOffer& o, const UpdateSigningKey&,
                                    const FakePlatform&) { o.md5 = "0123456789abcdef0123456789abcdef"; }},
        RefusalCase{"SymbolicLinkInside",
                    [](UpdateOffer& o, const UpdateSigningKey& k, const FakePlatform&) {
                        // Type '2' is a symbolic link. The program entry beside it is well formed,
                        // so one bad entry condemns the package.
                        signed_anew(o, k,
                                    make_tar({{"brindlecove-ruved", "x", '0', 0755, ""},
                                              {"evil", "", '2', 0777, "/tmp"}}));
                    }},
        RefusalCase{"HardLinkInside",
                    [](UpdateOffer& o, const UpdateSigningKey& k, const FakePlatform&) {
                        signed_anew(o, k,
                                    make_tar({{"brindlecove-ruved", "x", '0', 0755, ""},
                                              {"evil", "", '1', 0644, "brindlecove-ruved"}}));
                    }},
        RefusalCase{"PathOutside",
                    [](UpdateOffer& o, const UpdateSigningKey& k, const FakePlatform&) {
                        signed_anew(o, k, make_tar({{"../../evil", "x", '0', 0644, ""}}));
                    }},
        RefusalCase{"AbsolutePath",
                    [](UpdateOffer& o, const UpdateSigningKey& k, const FakePlatform&) {
                        signed_anew(o, k, make_tar({{"/tmp/evil", "x", '0', 0644, ""}}));
                    }},
        RefusalCase{"PlainHttpUrl",
                    [](UpdateOffer& o, const UpdateSigningKey&, const FakePlatform& p) {
                        // Points to the server's own port with the http scheme. Version, name and
                        // package are untouched, so the signature remains valid.
                        o.url = "http://127.0.0.1:" + std::to_string(p.port()) + "/updates/" + o.name;
                    }},
        RefusalCase{"NameWithAFolder",
                    [](UpdateOffer& o, const UpdateSigningKey&, const FakePlatform&) { o.name = "../evil"; }},
        RefusalCase{"NameOfTheUnpackedFolder", [](UpdateOffer& o, const UpdateSigningKey&,
                                                  const FakePlatform&) { o.name = "unpacked"; }}),
    CaseName());

} // namespace

} // namespace RUVED_UNITY_ID
