// The connection manager against the fake platform: sign-in through the
// browser and a second process, renewal, retries on an injected sleep, the
// shared client's version counter and the connection state.
#include "MiscClasses/containerkeys.h"
#include "MiscClasses/msgdispatch.h"
#include "tests/api/apimanager_fixture.h"

#include <algorithm>

namespace RUVED_UNITY_ID {

namespace {

using namespace apitest;

// With neither pointer set, connect gives up with code 5 before it contacts the platform, which
// the unchanged request count proves.
TEST_F(ApiManagerTest, NoConfigurationSendsNothing)
{
    const auto before = platform.requests().size();
    EXPECT_EQ(manager->connect(nullptr, nullptr, false), 5);
    EXPECT_EQ(platform.requests().size(), before);
}

TEST_F(ApiManagerTest, SignInThroughTheBrowserConnects)
{
    ASSERT_EQ(connect_in_worker(false), 0);
    EXPECT_EQ(platform.requests_to("/oauth2/authorize").size(), 1u);
    // Without a token the account is first read after the exchange.
    const auto requests = platform.requests();
    // Matches on the start of the target, so a request with a query string after the path still
    // counts.
    const auto path_is = [](const std::string& path) {
        return [path](const RecordedRequest& r) { return r.target.compare(0, path.size(), path) == 0; };
    };
    const auto exchange = std::find_if(requests.begin(), requests.end(), path_is("/oauth2/token"));
    const auto first_read = std::find_if(requests.begin(), requests.end(), path_is("/api/account"));
    // Both iterators must point at a recorded request before their positions are compared: with a
    // missing request, end() would still give a number and the order check could pass for nothing.
    ASSERT_NE(exchange, requests.end());
    ASSERT_NE(first_read, requests.end());
    EXPECT_LT(exchange - requests.begin(), first_read - requests.begin());
    EXPECT_EQ(manager->get_connection_state(), 4u) << "connected, no active task";
    // The state is worked out from several flags: with a connection, an active task turns 4 into
    // 0, and pausing then gives 3 although the task is still active.
    manager->set_one_or_more_task_active(true);
    EXPECT_EQ(manager->get_connection_state(), 0u);
    manager->set_paused(true);
    EXPECT_EQ(manager->get_connection_state(), 3u);
    // The counter stands at 1 before a connection succeeds, so 2 means the sign-in installed the
    // shared client once.
    EXPECT_EQ(current_version(), 2u);
    EXPECT_FALSE(manager->get_api().get_token().empty());
    EXPECT_EQ(manager->get_account().id, account.id);
}

TEST_F(ApiManagerTest, RefusedRenewalIsFollowedByExactlyOneInteractiveSignIn)
{
    config.refresh_token = "stale";
    // Only the first token request is scripted to fail. That one is the renewal with the stale
    // refresh token; the second is the exchange after the browser sign-in, hence two token
    // requests but one authorize request.
    platform.script("POST", "/oauth2/token", {FaultStep::answer(401)});
    ASSERT_EQ(connect_in_worker(false), 0);
    EXPECT_EQ(platform.requests_to("/oauth2/authorize").size(), 1u);
    EXPECT_EQ(platform.requests_to("/oauth2/token").size(), 2u);
}

TEST_F(ApiManagerTest, RetryDelaysGrowByHalfASecondAndCapAtOneMinute)
{
    platform.set_version("8");
    // The injected sleep records the delay instead of waiting, and also ends the retries: the
    // platform reports an accepted version from the 125th pause on, so the next attempt succeeds.
    manager->sleep_for = [this](int ms) {
        sleeps.push_back(ms);
        if (sleeps.size() == 125)
            platform.set_version("7.1.0");
    };
    ASSERT_EQ(connect_in_worker(true), 0);
    ASSERT_EQ(sleeps.size(), 125u);
    // The delay is 500 ms times the attempt number: 500 for i = 0, 1000 for i = 1, and 60000 for i
    // = 119. At i = 120 the product would be 60500, so the last five entries check the cap.
    for (std::size_t i = 0; i < sleeps.size(); ++i)
        EXPECT_EQ(sleeps[i], std::min<int>(500 * static_cast<int>(i + 1), 60000)) << i;
}

TEST_F(ApiManagerTest, WithoutRetryAFailureEndsAtOnce)
{
    // The same kind of version refusal as in the retry test, but with retry off: connect returns
    // code 8 without a single pause.
    platform.set_version("7.0");
    EXPECT_EQ(connect_in_worker(false), 8);
    EXPECT_TRUE(sleeps.empty());
    EXPECT_EQ(manager->get_connection_state(), 1u) << "a failed connect leaves the state";
    EXPECT_EQ(current_version(), 1u);
}

TEST_F(ApiManagerTest, ConcurrentConnectReturnsOneAtOnce)
{
    LogFile log;
    // A browser that never follows the page keeps the first connect pending until its 1500 ms
    // limit, which leaves time for the second call to overlap it.
    browser->follow = false;
    manager->oauth_wait_ms = 1500;
    std::atomic<bool> done{false};
    int first = -1;
    std::thread worker([&] {
        first = manager->connect(config, false);
        done = true;
    });
    // An opened page proves that the first connect is under way. Starting the second call earlier
    // could let it win the race and become the one that signs in.
    while (browser->opened().empty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    int second = -1;
    std::thread other([&] { second = manager->connect(config, false); });
    // This join handles no events, so it relies on the second connect returning without a sign-in
    // that this thread would have to serve.
    other.join();
    EXPECT_EQ(second, 1);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    EXPECT_EQ(first, 1) << "time-out of the sign-in";
    EXPECT_EQ(platform.requests_to("/oauth2/authorize").size(), 0u);
    EXPECT_EQ(browser->opened().size(), 1u) << "one sign-in page only";
    EXPECT_NE(log.text().find("[API] connexion : erreur, une (re)connexion est deja en cours"),
              std::string::npos);
}

// The program stops while the sign-in waits for the browser: the connection
// ends soon as "no sign-in", without a retry, the state left as it was.
TEST_F(ApiManagerTest, StopOfTheProgramEndsAWaitingSignInAtOnce)
{
    browser->follow = false;
    // The limit is twice the 60000 ms bound checked below, so a shorter time can only come from
    // the stop and not from a time-out. Retry is on, so the empty list of sleeps shows that a stop
    // is not handled as a failure to try again.
    manager->oauth_wait_ms = 120000;
    int result = -1;
    const qint64 elapsed = stop_while_waiting(*browser, [&] { result = manager->connect(config, true); });
    EXPECT_EQ(result, 1);
    EXPECT_LT(elapsed, 60000) << "well before the sign-in's own limit";
    EXPECT_TRUE(sleeps.empty()) << "not tried again";
    EXPECT_EQ(manager->get_connection_state(), 1u);
    EXPECT_EQ(current_version(), 1u);
}

TEST_F(ApiManagerTest, VersionCounterAndDisconnect)
{
    config.access_token = token;
    ASSERT_EQ(manager->connect(config, false), 0) << "a valid token needs no sign-in";
    EXPECT_TRUE(platform.requests_to("/oauth2/authorize").empty());
    unsigned int version = current_version();
    apifunctions copy;
    // The token "mine" marks the local copy: if get_api refilled it despite the equal version, the
    // mark would be gone.
    copy.set_token("mine");
    manager->get_api(version, copy);
    EXPECT_EQ(copy.get_token(), "mine") << "unchanged version: copy untouched";
    // Without deauthentication only the account and the state are dropped; the shared client and
    // its version stay. disconnect(true) below also empties the client's token, and so raises the
    // version.
    manager->disconnect(false);
    EXPECT_EQ(current_version(), version);
    EXPECT_EQ(manager->get_connection_state(), 1u);
    EXPECT_TRUE(manager->get_account().id.empty());
    manager->set_use_trash(false);
    EXPECT_EQ(current_version(), version + 1);
    manager->disconnect(true);
    EXPECT_EQ(current_version(), version + 2);
    EXPECT_EQ(manager->get_api().get_token(), "");
}

// Frees what a test takes off the GUI bus, as the bus's consumer does.
std::vector<std::unique_ptr<genericcontainer<std::string>>> take_gui_msgs()
{
    // The records come as raw pointers that the receiver must free. Holding them in unique_ptr
    // means that a caller who ignores the result simply empties the bus.
    std::vector<std::unique_ptr<genericcontainer<std::string>>> owned;
    for (auto* record : msgdispatch::get_instance()->get_group(containerkeys::GUI_MSGS, true))
        owned.emplace_back(record);
    return owned;
}

// A reader racing the replacement of the account: an unguarded replacement
// shows as a use after free (the sanitizer builds report it) or a torn copy.
TEST_F(ApiManagerTest, AccountReadersRunAlongsideItsReplacement)
{
    config.access_token = token;
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, foreign{0};
    std::thread reader([&] {
        while (!stop) {
            const accountinfos copy = manager->get_account();
            // An empty id is normal between a disconnect and the next connect. Only a filled id
            // that differs from the test account counts as foreign.
            if (!copy.id.empty() && copy.id != account.id)
                ++foreign;
            ++reads;
        }
    });
    // Each connect replaces the stored account twice; a disconnect drops it.
    int connected = 0;
    for (int i = 0; i < 8; ++i) {
        // Successes are counted, not asserted inside the loop: a failed ASSERT would return while
        // the reader is still joinable, and destroying such a thread ends the program.
        connected += manager->connect(config, false) == 0 ? 1 : 0;
        manager->disconnect(false);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(connected, 8);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(foreign.load(), 0);
}

TEST_F(ApiManagerTest, NeverConnectedModeDisconnectsAndSaysSo)
{
    LogFile log;
    config.access_token = token;
    ASSERT_EQ(manager->connect(config, false), 0);
    const unsigned int version = current_version();
    manager->set_one_or_more_task_active(true);
    // Clears the records left by the connection, so a message found later must come from
    // set_never_connected.
    take_gui_msgs();

    manager->set_never_connected();
    EXPECT_EQ(manager->get_connection_state(), 2u);
    manager->set_paused(true);
    EXPECT_EQ(manager->get_connection_state(), 2u) << "paused only shows while connected";
    EXPECT_TRUE(manager->get_account().id.empty()) << "the account is dropped";
    EXPECT_EQ(current_version(), version) << "no deauthentication";
    // The shared client keeps its token here, unlike after disconnect(true): this mode forgets the
    // account but sends nothing to the platform.
    EXPECT_EQ(manager->get_api().get_token(), token);
    EXPECT_TRUE(platform.requests_to("/api/auth").empty());

    const std::string message =
        internationalizationmanager::get_instance()->get_translation_for("TV_GUI_DISCONNECTMODE_MSG");
    EXPECT_NE(message, "TV_GUI_DISCONNECTMODE_MSG") << "the text exists";
    const auto records = take_gui_msgs();
    const auto shown = std::find_if(records.begin(), records.end(), [&](const auto& record) {
        return record->template get<std::string>(containerkeys::MESSAGE) == message;
    });
    ASSERT_NE(shown, records.end()) << "forwarded to the GUI";
    EXPECT_EQ((*shown)->template get<guilogging::guilogging>(containerkeys::TYPE), guilogging::STATUS);
    EXPECT_NE(log.text().find("[ALL]   : [GUI] " + message), std::string::npos);
}

TEST_F(ApiManagerTest, SignInStartedThroughTheHookInstallsTheClient)
{
    // The caller owns the returned object and drives the sign-in itself. The configuration passed
    // in must outlive it, since the new access token is read back from there once the attempt
    // ends.
    const std::unique_ptr<OAuth> oauth(manager->ouathConnect(config));
    ASSERT_TRUE(oauth != nullptr);
    oauth->disabledUI();
    ASSERT_EQ(run_attempt(
                  *oauth, [](OAuth& o) { o.authenticate(); }, 30000),
              OAuth::Connected);
    browser->join();
    ASSERT_FALSE(config.access_token.empty());
    EXPECT_EQ(manager->get_connection_state(), 4u) << "connected, no active task";
    EXPECT_EQ(current_version(), 2u);
    // The configuration, the manager's shared client and the sign-in object's own client must all
    // end up with the same token.
    EXPECT_EQ(manager->get_api().get_token(), config.access_token);
    EXPECT_EQ(manager->get_api().get_token(), oauth->getApi().get_token());
}

TEST_F(ApiManagerTest, FailedSignInThroughTheHookChangesNothing)
{
    // With no callback from the browser, the attempt runs into its 500 ms limit. State, version
    // and token must then be those of a manager that never connected, although the sign-in was
    // obtained from it.
    browser->follow = false;
    const std::unique_ptr<OAuth> oauth(manager->ouathConnect(config));
    oauth->disabledUI();
    ASSERT_EQ(run_attempt(
                  *oauth, [](OAuth& o) { o.authenticate(); }, 500),
              OAuth::TimeOut);
    EXPECT_EQ(manager->get_connection_state(), 1u);
    EXPECT_EQ(current_version(), 1u);
    EXPECT_EQ(manager->get_api().get_token(), "");
}

} // namespace

} // namespace RUVED_UNITY_ID
