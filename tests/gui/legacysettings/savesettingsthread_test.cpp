/*
 * Saves settings through SaveSettingsThread and checks what ends up in the configuration database.
 * Cases seed a configuration, build a thread from edited copies of its parts and call apply()
 * directly, without starting a thread of their own, so the checks can follow at once. Results come
 * from setting(), or from stored() after dispose() has dropped the manager, which makes the next
 * get_instance() load the values again. Some cases also follow the side effects of switching the
 * helper, and the last one kills a forked child while it saves, to show that a save is all or
 * nothing.
 */
#include "gui/legacysettings/savesettingsthread.h"
#include "ipc/externalconfig.h"
#include "ipc/localhelpers.h"
#include "tests/gui/legacysettings/legacy_fixture.h"
#include "tests/support/loopback_listener.h"

#include <QSignalSpy>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace RUVED_UNITY_ID {

namespace {

class SaveThread : public legacytest::LegacyFixture
{
protected:
    // The thread is a QObject, which can be neither copied nor moved, so it has to be returned as
    // an unnamed temporary that is built straight in the caller's variable. The stored LAN
    // settings are passed on unchanged, which leaves limits, general settings and proxy as the
    // parts a case can vary.
    static SaveSettingsThread make(const generalsettings& general, const bandwidthsettings& limits,
                                   const userconfig::ProxyConfig& proxy)
    {
        const userconfig stored = configurationmanager::get_instance()->get_config();
        return SaveSettingsThread(stored, limits, general, proxy, stored.lan);
    }
    // Limits and proxy are copied from the stored configuration, so only the general settings can
    // differ from it. Without these copies a default limit or proxy could count as a change and
    // hide what the case is about.
    static SaveSettingsThread make(const generalsettings& general)
    {
        const userconfig stored = configurationmanager::get_instance()->get_config();
        bandwidthsettings limits;
        limits.limitUpload = stored.limitUpload;
        limits.uploadLimit = static_cast<std::uint64_t>(stored.maxUpload);
        limits.limitDownload = stored.limitDownload;
        limits.downloadLimit = static_cast<std::uint64_t>(stored.maxDownload);
        return SaveSettingsThread(stored, limits, general, stored.proxy, stored.lan);
    }
    static userconfig stored() { return configurationmanager::get_instance()->get_config(); }
};

TEST_F(SaveThread, NoDifferenceValidatesAndWritesNothing)
{
    seed();
    auto thread = make(generalsettings(stored()));
    // Changed behind the manager's back: a save would overwrite it.
    ruvedtest::SqliteFile(filesystem::get_config_file_location()).exec("UPDATE settings SET username='zed'");
    QSignalSpy validated(&thread, &SaveSettingsThread::validateSettings);
    // True is expected although nothing is written: having no difference counts as success, and
    // the validation signal is still emitted once.
    EXPECT_TRUE(thread.apply());
    EXPECT_EQ(validated.count(), 1);
    EXPECT_EQ(setting("username"), "zed");
}

// With only the lock flag differing, this fails if the comparison of old and new settings leaves
// that flag out.
TEST_F(SaveThread, TheLockAloneIsSaved)
{
    seed();
    generalsettings general(stored());
    general.isConfigLocked = true;
    auto thread = make(general);
    EXPECT_TRUE(thread.apply());
    EXPECT_EQ(setting("isConfigLocked"), "true");
}

TEST_F(SaveThread, LimitsAboveFourGigabytesPerSecondKeepTheirValue)
{
    seed();
    bandwidthsettings limits;
    limits.limitUpload = true;
    // 5000000 * 1024 is 5120000000, while 32 bits end at 4294967295; a narrowed value would come
    // back as 825032704.
    limits.uploadLimit = 5000000ULL * 1024; // above 32 bits
    limits.limitDownload = false;
    limits.downloadLimit = 1024;
    auto thread = make(generalsettings(stored()), limits, stored().proxy);
    EXPECT_TRUE(thread.apply());
    // Drops the manager so that stored() below reads the saved values back instead of those held
    // in memory.
    configurationmanager::dispose();
    EXPECT_TRUE(stored().limitUpload);
    EXPECT_DOUBLE_EQ(stored().maxUpload, 5120000000.0);
    EXPECT_FALSE(stored().limitDownload);
}

TEST_F(SaveThread, ProxyIsSavedAndTheStoredLanSettingsAreKept)
{
    // Non-default LAN values, so that a save which reset them while writing the proxy would show.
    seed([](userconfig& c) {
        c.lan.lansyncstatus = 3;
        c.lan.lansyncport = 30111;
    });
    userconfig::ProxyConfig proxy;
    proxy.useproxy = true;
    proxy.proxyhost = "proxy.example.test";
    proxy.proxyport = 3128;
    proxy.proxytype = userconfig::ProxyConfig::Socks5;
    auto thread = make(generalsettings(stored()), bandwidthsettings{}, proxy);
    EXPECT_TRUE(thread.apply());
    configurationmanager::dispose();
    EXPECT_EQ(stored().proxy.proxyhost, "proxy.example.test");
    EXPECT_EQ(stored().proxy.proxyport, 3128u);
    EXPECT_EQ(stored().lan.lansyncstatus, 3u);
    EXPECT_EQ(stored().lan.lansyncport, 30111u);
}

TEST_F(SaveThread, AHelperThatCannotLoadLeavesTheSettingAsItWas)
{
    seed([](userconfig& c) { c.helper = false; });
    // With no services installed the helper cannot be loaded, yet apply() must still succeed and
    // save the rest.
    taskfolderservices_slot().install(nullptr);
    generalsettings general(stored());
    general.helper = true;
    // A second change, made by flipping whatever is stored, proves that the failed helper holds
    // back its own setting and not the whole save.
    general.acceptReports = !general.acceptReports;
    auto thread = make(general);
    EXPECT_TRUE(thread.apply());
    EXPECT_EQ(setting("helper"), "false");
    EXPECT_EQ(setting("acceptReports"), general.acceptReports ? "true" : "false");
}

// Follows the three effects of switching on: the helper is loaded once, the location of the states
// cache is published for other programs, and the file manager is told to refresh.
TEST_F(SaveThread, TurningTheHelperOnNamesTheStatesCacheAndRefreshesTheFileManager)
{
    seed([](userconfig& c) { c.helper = false; });
    localhelpers::set_enabled(true);
    ruvedtest::LoopbackListener listener;
    // The refresh is sent to the port named in this file, so writing the listener's port there
    // lets the test receive it. It must be in place before apply().
    ruvedtest::write_file(filesystem::get_refresher_info_location(), std::to_string(listener.port()));
    generalsettings general(stored());
    general.helper = true;
    auto thread = make(general);
    EXPECT_TRUE(thread.apply());
    // Switched off again before the checks, so that a failing ASSERT below cannot leave it enabled
    // for later tests.
    localhelpers::set_enabled(false);
    EXPECT_EQ(helper->loads, 1);
    EXPECT_EQ(setting("helper"), "true");
    std::string named;
    ASSERT_TRUE(externalconfig::get_states_cache_location(named));
    EXPECT_NE(named.find(filesystem::get_states_cache_db_location()), std::string::npos) << named;
    // The message arrives over a socket, so the test waits up to 10 s for it instead of looking
    // once.
    ASSERT_TRUE(listener.wait_for(1, std::chrono::milliseconds(10000)));
    EXPECT_EQ(listener.received(), std::vector<std::string>{"r|*\n"});
}

TEST_F(SaveThread, TurningTheHelperOffForgetsTheStatesCache)
{
    seed([](userconfig& c) { c.helper = true; });
    // Published by hand first; otherwise the lookup at the end would fail even if apply() had
    // removed nothing.
    ASSERT_TRUE(externalconfig::set_states_cache_location(filesystem::get_states_cache_db_location()));
    generalsettings general(stored());
    general.helper = false;
    auto thread = make(general);
    EXPECT_TRUE(thread.apply());
    EXPECT_EQ(helper->unloads, 1);
    EXPECT_EQ(setting("helper"), "false");
    std::string named;
    EXPECT_FALSE(externalconfig::get_states_cache_location(named));
}

// Two complete sets of settings a child process saves in turn.
struct Variant
{
    bool reports;
    bool autolock;
    std::uint64_t upload;
    const char* proxyhost;
};

// Every field differs between the two, so a mix of an old and a new save matches neither. The
// second upload limit also needs more than 32 bits.
const Variant variants[2] = {{true, true, 100 * 1024, "a.example.test"},
                             {false, false, 5000000ULL * 1024, "b.example.test"}};

// Starts from the configuration held now and overrides only the fields of the variant, the same
// way a settings window would hand them over. The other fields must come through each save
// unchanged.
void save_variant(const Variant& v)
{
    const userconfig held = configurationmanager::get_instance()->get_config();
    generalsettings general(held);
    general.acceptReports = v.reports;
    general.autoLock = v.autolock;
    bandwidthsettings limits;
    limits.limitUpload = true;
    limits.uploadLimit = v.upload;
    userconfig::ProxyConfig proxy = held.proxy;
    proxy.useproxy = true;
    proxy.proxyhost = v.proxyhost;
    proxy.proxyport = 8080;
    SaveSettingsThread(held, limits, general, proxy, held.lan).apply();
}

bool matches(const userconfig& c, const Variant& v)
{
    // The limits compare exactly because both, 102400 and 5120000000, are whole numbers a double
    // holds without rounding. The host and token at the end are never set by save_variant(), so
    // they show that a save keeps what it was not asked to change.
    return c.acceptReports == v.reports && c.autoLock == v.autolock && c.limitUpload &&
           c.maxUpload == static_cast<double>(v.upload) && c.proxy.useproxy &&
           c.proxy.proxyhost == v.proxyhost && c.proxy.proxyport == 8080 &&
           c.apiHost == "drive.example.test" && c.access_token == "token-a";
}

TEST_F(SaveThread, KillingTheSaverMidSaveLeavesTheOldOrTheNewSettings)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer cannot follow the saver's threads in a child forked from this threaded "
                    "program; the other builds run this case";
#endif
    seed();
    // Puts the database in one of the two known states before the first child starts, so that the
    // seeded values are never a valid outcome.
    save_variant(variants[0]);
    for (int round = 0; round < 6; ++round) {
        // The child opens config.db itself; no connection crosses the fork.
        configurationmanager::dispose();
        // An SQLite connection must not be used on both sides of a fork, so the parent drops its
        // own in every round, including the one opened by stored() at the end of the round before.
        databasesynchronisation::dispose();
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Each side closes the end it does not use. With the parent's write end closed, read()
            // returns 0 if the child dies early, and the ASSERT fails instead of blocking.
            close(ready[0]);
            // Saves without end, alternating the variants, and sends one byte after each finished
            // save. Only the kill or a failed write ends the loop.
            for (unsigned n = 0;; ++n) {
                save_variant(variants[n % 2]);
                const char tick = 1;
                if (write(ready[1], &tick, 1) != 1)
                    _exit(3);
            }
        }
        close(ready[1]);
        // Let it finish a few saves, then kill it at a varying point of the next.
        char tick = 0;
        // Round 0 waits for 2 saves and round 5 for 7, so a different number of saves precedes
        // each kill.
        for (int done = 0; done < 2 + round; ++done)
            ASSERT_EQ(read(ready[0], &tick, 1), 1);
        // From 0 to 3500 microseconds in steps of 700, which moves the kill to different points of
        // the running save.
        usleep(static_cast<useconds_t>(round * 700));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        // Reaps the child and makes sure it is gone, with its file locks released, before the
        // database is opened again.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        close(ready[0]);

        {
            // The inner scope closes this direct connection before stored() opens the database
            // through a new manager.
            ruvedtest::SqliteFile db(filesystem::get_config_file_location());
            EXPECT_EQ(db.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
            EXPECT_EQ(db.column("SELECT count(*) FROM settings"), std::vector<std::string>{"1"});
        }
        const userconfig after = stored();
        // Either variant is right, since the kill may fall before or after the commit. A database
        // that is intact but holds parts of both fails here.
        EXPECT_TRUE(matches(after, variants[0]) || matches(after, variants[1]))
            << "round " << round << ": reports=" << after.acceptReports << " proxy=" << after.proxy.proxyhost
            << " upload=" << after.maxUpload;
    }
}

} // namespace

} // namespace RUVED_UNITY_ID
