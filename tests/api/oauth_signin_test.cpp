// Browser sign-in end to end: the authorisation page on the fake platform,
// the callback through a real second process, the exchange and the account
// check; and every way an attempt ends.
#include "MiscClasses/stoprequest.h"
#include "api/oauth.h"
#include "platform/services.h"
#include "tests/api/api_fixture.h"
#include "tests/api/oauth_signin_support.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QUrlQuery>

#include <atomic>
#include <memory>

namespace RUVED_UNITY_ID {

namespace {

using namespace apitest;

// Runs whole sign-in attempts against the fake platform and checks how each one ends: its result,
// its single finished signal, its log line and the tokens left behind. The fixture puts a
// FakeBrowser in the desktop's place and points config at the platform; sign_in then runs the
// attempt on a worker while the main thread serves events, and joins the browser. The browser
// posts the authorisation page and passes the redirect to a second process, which feeds the
// attempt's listener. OutcomeTest runs a table of endings, and PlainPageTest repeats the setup
// without TLS.
class SignInTest : public PlatformTest
{
protected:
    explicit SignInTest(bool tls = true) : PlatformTest(tls)
    {
        // A free port for each test, set before an OAuth exists; the fake browser and the tests
        // ask OAuth::getPort for it.
        qputenv("BRINDLECOVE_OAUTH_PORT", QByteArray::number(free_port()));
        browser = std::make_shared<FakeBrowser>(platform.tls(), platform.host(), platform.port(),
                                                platform.authorization_password());
        platform::services().set_desktop(browser);
        oauthdialogs::set_instance(nullptr);
        config.apiHost = platform.host();
        config.useSsl = platform.tls();
        config.port = platform.port();
        config.accountid = account.id;
        config.username = "alice";
        // Known old tokens in the stored configuration show afterwards whether an attempt replaced
        // them or left them alone.
        configurationmanager::get_instance()->setAccessToken("old-access");
        configurationmanager::get_instance()->setRefreshToken("old-refresh");
    }
    ~SignInTest() override
    {
        // The visits on the browser's threads use the platform and the port, so they have to end
        // before either is taken away.
        browser->join();
        platform::services().reset();
        oauthdialogs::set_instance(nullptr);
        qunsetenv("BRINDLECOVE_OAUTH_PORT");
    }

    // One attempt with its result and the number of `finished` signals.
    OAuth::Result sign_in(OAuth& oauth, int wait_ms = 60000, bool renewal = false)
    {
        QSignalSpy spy(&oauth, &OAuth::finished);
        const OAuth::Result result = run_attempt(
            oauth, [renewal](OAuth& o) { renewal ? o.refresh() : o.authenticate(); }, wait_ms);
        // After the join the browser's results are complete. Events are served once more so that a
        // late finished signal is still counted.
        browser->join();
        QCoreApplication::processEvents();
        finished_count = spy.count();
        return result;
    }

    std::shared_ptr<FakeBrowser> browser;
    userconfig config;
    LogFile log;
    int finished_count = 0;
};

TEST_F(SignInTest, EndToEndThroughTheSecondProcess)
{
    OAuth oauth(config);
    oauth.disabledUI();
    ASSERT_EQ(sign_in(oauth), OAuth::Connected);
    EXPECT_EQ(finished_count, 1);
    EXPECT_EQ(browser->second_process_exit.load(), 0);

    // The page the fake checked: client, S256 challenge of the verifier, state.
    const auto pages = platform.requests_to("/oauth2/authorize");
    ASSERT_EQ(pages.size(), 1u);
    const QUrlQuery query(QUrl(QString::fromStdString(pages[0].target)));
    EXPECT_EQ(query.queryItemValue("client_id").toStdString(), runtimecontext::oauth_client_id());
    EXPECT_EQ(query.queryItemValue("code_challenge_method"), "S256");
    EXPECT_EQ(query.queryItemValue("redirect_uri", QUrl::FullyDecoded), "bc-drive://oauth");
    // S256 hashes the verifier to 32 bytes; 256 bits at 6 bits a character make 43 characters of
    // unpadded base64url.
    EXPECT_EQ(query.queryItemValue("code_challenge").size(), 43);
    EXPECT_GE(query.queryItemValue("state").size(), 43);
    EXPECT_TRUE(oauth.page().toString().startsWith("https://127.0.0.1:"));

    // The exchange passed the platform's S256 check: tokens everywhere.
    const userconfig stored = configurationmanager::get_instance()->get_config();
    // The new tokens have to reach three places: the config handed to OAuth, the stored
    // configuration and the API client.
    EXPECT_FALSE(config.access_token.empty());
    EXPECT_NE(config.access_token, "old-access");
    EXPECT_EQ(stored.access_token, config.access_token);
    EXPECT_EQ(stored.refresh_token, config.refresh_token);
    EXPECT_EQ(oauth.getApi().get_token(), config.access_token);
    // The caller owns the account record.
    const std::unique_ptr<accountinfos> account(oauth.getApi().get_account_infos().first);
    EXPECT_TRUE(account != nullptr);

    // A later wait answers at once with the same result.
    EXPECT_EQ(oauth.waitForResult(1), OAuth::Connected);
    EXPECT_EQ(oauth.waitForResult(1), OAuth::Connected);
}

TEST_F(SignInTest, DialogsContinueThenTokens)
{
    auto dialogs = std::make_shared<UserDialogs>();
    oauthdialogs::set_instance(dialogs);
    OAuth oauth(config);
    ASSERT_EQ(sign_in(oauth), OAuth::Connected);
    EXPECT_EQ(dialogs->explanations.load(), 1);
    EXPECT_EQ(dialogs->waitings.load(), 1);
    EXPECT_GE(dialogs->hidden.load(), 1);
    EXPECT_EQ(finished_count, 1);
}

TEST_F(SignInTest, TwoPagesHaveDifferentVerifiersAndStates)
{
    OAuth first(config), second(config);
    first.disabledUI();
    second.disabledUI();
    ASSERT_EQ(sign_in(first), OAuth::Connected);
    // The attempts run one after the other because both listen on the same port.
    ASSERT_EQ(sign_in(second), OAuth::Connected);
    const QUrlQuery a(first.page()), b(second.page());
    EXPECT_NE(a.queryItemValue("code_challenge"), b.queryItemValue("code_challenge"));
    EXPECT_NE(a.queryItemValue("state"), b.queryItemValue("state"));
}

struct OutcomeCase
{
    std::string name;
    // Called after the fixture is built and before the OAuth object exists, so changes to config,
    // platform, browser and dialogs are in place when the attempt starts.
    std::function<void(SignInTest&, FakePlatform&, userconfig&, FakeBrowser&, UserDialogs&)> arrange;
    OAuth::Result expected;
    bool renewal = false;
    int wait_ms = 60000;
};
API_CASE_PRINTER(OutcomeCase)

class OutcomeTest : public SignInTest, public ::testing::WithParamInterface<OutcomeCase>
{
};

TEST_P(OutcomeTest, EndsOnceWithItsResult)
{
    auto dialogs = std::make_shared<UserDialogs>();
    dialogs->explanation = 1;
    oauthdialogs::set_instance(dialogs);
    GetParam().arrange(*this, platform, config, *browser, *dialogs);
    // Taken after arrange, which may itself have set a refresh token; a failed attempt must leave
    // exactly that.
    const userconfig before = config;
    {
        // The inner scope destroys the OAuth object before the stored tokens are checked, so its
        // destructor is covered too.
        OAuth oauth(config);
        EXPECT_EQ(sign_in(oauth, GetParam().wait_ms, GetParam().renewal), GetParam().expected);
        EXPECT_EQ(finished_count, 1);
        // No second result after the end.
        EXPECT_EQ(oauth.waitForResult(1), GetParam().expected);
    }
    if (GetParam().expected != OAuth::Connected) {
        const userconfig stored = configurationmanager::get_instance()->get_config();
        EXPECT_EQ(stored.access_token, "old-access");
        EXPECT_EQ(stored.refresh_token, "old-refresh");
        EXPECT_EQ(config.access_token, before.access_token);
        EXPECT_EQ(config.refresh_token, before.refresh_token);
    }
    EXPECT_NE(log.text().find(OAuth::result_line(GetParam().expected).toStdString()), std::string::npos);
}

using T = SignInTest;
INSTANTIATE_TEST_SUITE_P(
    SignIn, OutcomeTest,
    ::testing::Values(
        OutcomeCase{"WrongAccountRefusedNoTokenKept",
                    [](T&, FakePlatform&, userconfig& c, FakeBrowser&, UserDialogs&) {
                        // The login itself works, but the account it belongs to is not this one,
                        // so its tokens must not be kept.
                        c.accountid = "someone-else";
                    },
                    OAuth::OtherError},
        OutcomeCase{"UnreadableAccountRefusedWhenAnIdIsConfigured",
                    [](T&, FakePlatform& p, userconfig&, FakeBrowser&, UserDialogs&) {
                        // With an id configured, an account that cannot be read cannot be
                        // compared, so it is refused like a wrong one. With no id, the next case,
                        // there is nothing to compare.
                        p.script_always("GET", "/api/account", FaultStep::answer(500));
                    },
                    OAuth::OtherError},
        OutcomeCase{"NoConfiguredAccountAcceptsAny",
                    [](T&, FakePlatform&, userconfig& c, FakeBrowser&, UserDialogs&) { c.accountid.clear(); },
                    OAuth::Connected},
        OutcomeCase{
            "PlatformTooOld",
            [](T&, FakePlatform& p, userconfig&, FakeBrowser&, UserDialogs&) { p.set_version("7.0.1080"); },
            OAuth::IncompatibleServer},
        OutcomeCase{"VersionWithoutDot",
                    [](T&, FakePlatform& p, userconfig&, FakeBrowser&, UserDialogs&) { p.set_version("8"); },
                    OAuth::NotAPlatform},
        OutcomeCase{"WatermarkOnBeforeVersion",
                    [](T&, FakePlatform& p, userconfig&, FakeBrowser&, UserDialogs&) {
                        // 6.0 is older than the 7.0.1080 that is refused as too old above, so
                        // WatermarkEnabled as the result shows that the watermark is looked at
                        // first.
                        p.set_version("6.0");
                        p.set_public_config("{\"features\":{\"lock_read\":true,\"watermark\":true}}");
                    },
                    OAuth::WatermarkEnabled},
        OutcomeCase{"TimeOutWhenTheBrowserNeverAnswers",
                    [](T&, FakePlatform&, userconfig&, FakeBrowser& b, UserDialogs&) { b.follow = false; },
                    OAuth::TimeOut, false, 500},
        OutcomeCase{"CancelInTheFirstDialog",
                    [](T&, FakePlatform&, userconfig&, FakeBrowser&, UserDialogs& d) { d.explanation = 0; },
                    OAuth::Interrupted},
        OutcomeCase{"CancelWhileWaiting",
                    [](T&, FakePlatform&, userconfig&, FakeBrowser& b, UserDialogs& d) {
                        b.follow = false;
                        d.waiting = 0;
                    },
                    OAuth::Interrupted},
        OutcomeCase{"TokenEndpointPaymentRequired",
                    [](T&, FakePlatform& p, userconfig&, FakeBrowser&, UserDialogs&) {
                        p.script_always("POST", "/oauth2/token", FaultStep::answer(402));
                    },
                    OAuth::PaymentRequired},
        OutcomeCase{"RenewalRefused",
                    [](T&, FakePlatform& p, userconfig& c, FakeBrowser&, UserDialogs&) {
                        c.refresh_token = "r";
                        p.script_always("POST", "/oauth2/token", FaultStep::answer(401));
                    },
                    OAuth::InvalidToken, true},
        OutcomeCase{"RenewalOfAnotherAccountRefused",
                    [](T&, FakePlatform& p, userconfig& c, FakeBrowser&, UserDialogs&) {
                        // The token has to be issued while accountid still names the real account;
                        // the next line then makes it somebody else's.
                        c.refresh_token = p.accounts().issue_refresh_token(c.accountid);
                        c.accountid = "someone-else";
                    },
                    OAuth::OtherError, true}),
    [](const auto& info) { return info.param.name; });

TEST_F(SignInTest, PortTakenEndsTheAttemptWithoutOpeningThePage)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, OAuth::getPort()));
    QTcpServer holder6;
    // The result is not checked: the IPv4 address held above is already enough to make the
    // listener refuse the port.
    holder6.listen(QHostAddress::LocalHostIPv6, OAuth::getPort());
    OAuth oauth(config);
    oauth.disabledUI();
    EXPECT_EQ(sign_in(oauth), OAuth::OtherError);
    EXPECT_EQ(finished_count, 1);
    // The port is tried before the page is opened, so the user never sees a page whose answer
    // could not be received.
    EXPECT_TRUE(browser->opened().empty());
}

TEST_F(SignInTest, WrongStateFromTheBrowserIsRefused)
{
    OAuth oauth(config);
    oauth.disabledUI();
    browser->follow = false;
    QSignalSpy spy(&oauth, &OAuth::finished);
    // authenticate returns without waiting for a result, so the worker can be joined at once; the
    // page may open only while the loop below serves events.
    std::thread worker([&] { oauth.authenticate(); });
    worker.join();
    while (browser->opened().empty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // A callback with another state, as a forged page would send.
    // Written by the helper thread while this one polls it.
    std::atomic<int> exit_code{-1};
    std::thread forged(
        [&] { exit_code = run_second_process("bc-drive://oauth?code=abc&state=forged", OAuth::getPort()); });
    // -1 means that the second process is still running; this thread keeps serving events so that
    // the forged callback is dealt with meanwhile.
    while (exit_code == -1)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    forged.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 0) << "the attempt goes on";
    EXPECT_TRUE(platform.requests_to("/oauth2/token").empty());
    // TimeOut after 200 ms shows that the forged callback neither ended the attempt nor counted as
    // an answer.
    EXPECT_EQ(oauth.waitForResult(200), OAuth::TimeOut);
}

// A stop of the program ends the attempt as interrupted, whatever time was
// left to wait; an attempt that had ended still gives its own result.
TEST_F(SignInTest, StopOfTheProgramEndsTheWaitAsInterrupted)
{
    browser->follow = false;
    OAuth oauth(config);
    oauth.disabledUI();
    QSignalSpy spy(&oauth, &OAuth::finished);
    OAuth::Result result = OAuth::Undefined;
    const qint64 elapsed = stop_while_waiting(*browser, [&] {
        oauth.authenticate();
        result = oauth.waitForResult(90000);
    });
    EXPECT_EQ(result, OAuth::Interrupted);
    // The wait was given 90 seconds, so an end within 60 cannot come from its own limit.
    EXPECT_LT(elapsed, 60000);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_NE(log.text().find("[OAUTH] resultat : connexion interrompue"), std::string::npos);
    // stop_while_waiting has withdrawn the request by now, so this answer comes from the attempt
    // and not from the stop.
    EXPECT_EQ(oauth.waitForResult(1), OAuth::Interrupted) << "the attempt has ended";
}

TEST_F(SignInTest, AnEndedAttemptKeepsItsResultWhenTheProgramStops)
{
    // The stop request is shared by the whole process. The destructor withdraws it even when an
    // ASSERT leaves the test early, or later tests would be interrupted.
    struct stop_reset
    {
        ~stop_reset() { stoprequest::instance().reset(); }
    } reset;
    OAuth oauth(config);
    oauth.disabledUI();
    ASSERT_EQ(sign_in(oauth), OAuth::Connected);
    stoprequest::instance().request();
    EXPECT_EQ(oauth.waitForResult(1), OAuth::Connected);
    EXPECT_EQ(oauth.waitForResult(0), OAuth::Connected);
}

TEST_F(SignInTest, MainThreadNeverWaitsWithoutALimit)
{
    browser->follow = false;
    OAuth oauth(config);
    oauth.disabledUI();
    // Replaces the limit that a wait of 0 gets on the main thread, so the test takes about 300 ms.
    // The lower bound of 250 below leaves room for a timer that fires early.
    oauth.main_wait_limit_ms = 300;
    oauth.authenticate();
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(oauth.waitForResult(0), OAuth::TimeOut) << "asked to wait without a limit";
    EXPECT_GE(timer.elapsed(), 250);
    EXPECT_LT(timer.elapsed(), 30000);
    EXPECT_NE(log.text().find("[OAUTH] attente de resultats (bloquant)"), std::string::npos);
}

// The page of a platform reached without TLS.
struct PlainPageCase
{
    std::string name;
    std::string host;
    std::string expected_start; // "%1": the platform's port
};
API_CASE_PRINTER(PlainPageCase)

class PlainPageTest : public SignInTest, public ::testing::WithParamInterface<PlainPageCase>
{
protected:
    PlainPageTest() : SignInTest(false) {}
};

TEST_P(PlainPageTest, LoopbackPlatformWithoutTlsGetsAPlainPage)
{
    ASSERT_FALSE(platform.tls());
    // The configured host must reach the page as written: localhost is not turned into the numeric
    // address.
    config.apiHost = GetParam().host;
    browser->follow = false;
    OAuth oauth(config);
    oauth.disabledUI();
    EXPECT_EQ(sign_in(oauth, 500), OAuth::TimeOut);
    ASSERT_EQ(browser->opened().size(), 1u);
    // arg puts the port in place of %1, so with port 8080 the page has to start with the scheme,
    // the host, :8080 and the authorize path.
    const QString expected =
        QString::fromStdString(GetParam().expected_start).arg(platform.port()) + "/oauth2/authorize?";
    EXPECT_TRUE(QString::fromStdString(browser->opened()[0]).startsWith(expected)) << browser->opened()[0];
}

INSTANTIATE_TEST_SUITE_P(SignIn, PlainPageTest,
                         ::testing::Values(PlainPageCase{"LoopbackAddress", "127.0.0.1",
                                                         "http://127.0.0.1:%1"},
                                           PlainPageCase{"Localhost", "localhost", "http://localhost:%1"}),
                         API_CASE_NAMES);

} // namespace

} // namespace RUVED_UNITY_ID
