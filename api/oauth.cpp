/*
 * Carries one sign-in through a chain of signals and slots: version check, consent dialog, browser
 * page, returned code, token exchange and account check. The code arrives through the local
 * listener or a URL open event, and must come with the state made for this attempt. A token
 * renewal skips the browser and joins the chain at the account check. Each outcome goes through
 * finish, which keeps the first result and gives back the semaphore taken at the start;
 * waitForResult blocks on that semaphore.
 */
#include "api/oauth.h"

#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/stoprequest.h"
#include "api/oauthcodelistener.h"
#include "api/oauthdialogs.h"
#include "api/oauthhandoff.h"
#include "api/pkce.h"
#include "api/runtimecontext.h"
#include "api/serverconfig.h"
#include "api/versiontext.h"
#include "platform/services.h"
#include "storage/configurationmanager.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileOpenEvent>
#include <QHostAddress>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <QUrlQuery>
#include <algorithm>

namespace {

QString translated(const char* key)
{
    return internationalizationmanager::get(QString::fromLatin1(key));
}

// How often a wait looks whether the program stops.
constexpr qint64 stop_look_ms = 100;

bool on_main_thread()
{
    // Without an application object no thread counts as the main one, and waitForResult then
    // applies no cap.
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

} // namespace

OAuth::OAuth(userconfig& config, QObject* parent)
    : QObject(parent), api_(config.useSsl, config.apiHost, config.port), config_(config),
      dialogs_(oauthdialogs::instance())
{
    api_.set_language(internationalizationmanager::get_instance()->get_language());
    api_.set_trash(config.bcTrash);
    if (config.proxy.useproxy)
        api_.set_proxy(config.proxy.proxyhost, config.proxy.proxyport,
                       static_cast<userconfig::ProxyConfig::ProxyType>(config.proxy.proxytype),
                       config.proxy.proxyuser, config.proxy.proxypass);
    // Living in the application's thread makes the slots run there, even when a worker thread
    // calls authenticate or refresh and emits the signals. The filter on the application object is
    // what brings URL open events to eventFilter.
    if (QCoreApplication::instance() != nullptr) {
        moveToThread(QCoreApplication::instance()->thread());
        QCoreApplication::instance()->installEventFilter(this);
    }
    connect(this, &OAuth::codeReceived, this, &OAuth::requestAccessToken);
    connect(this, &OAuth::authentificationStarted, this, &OAuth::tryToConnect);
    // Queued even within one thread, so the slot that emits connected returns before the account
    // check begins.
    connect(this, &OAuth::connected, this, &OAuth::checkAccount, Qt::QueuedConnection);
}

OAuth::~OAuth()
{
    // The dialogs are shared and may outlive this object, so those still open are closed here.
    if (dialogs_)
        dialogs_->close_open();
    if (listener_)
        listener_->close();
}

unsigned short OAuth::getPort()
{
    return oauth_handoff::port();
}

void OAuth::disabledUI()
{
    ui_ = false;
}

apifunctions OAuth::getApi() const
{
    return api_;
}

QUrl OAuth::page() const
{
    return page_;
}

serveranswer OAuth::platform_answer() const
{
    // Copied under the lock because authenticate may be writing it in another thread.
    QMutexLocker lock(&result_mutex_);
    return platform_answer_;
}

QString OAuth::result_line(int result)
{
    // Indexed by the value of Result, so a new enumerator needs its text here and a higher bound
    // below. 7 gives "paiement requis", 11 the numbered fallback.
    static const char* const lines[] = {"non defini",
                                        "connecte",
                                        "adresse introuvable",
                                        "le serveur n'est pas une plateforme Brindlecove",
                                        "le serveur incompatible OAuth2",
                                        "token invalide",
                                        "time out",
                                        "paiement requis",
                                        "option 'watermark' activee",
                                        "erreur inconnue",
                                        "connexion interrompue"};
    if (result >= 0 && result <= 10)
        return QString("[OAUTH] resultat : ") + lines[result];
    return QString("[OAUTH] resultat : erreur imprevue [%1]").arg(result);
}

void OAuth::authenticate()
{
    {
        // The lock is dropped before the semaphore is awaited: finish needs this mutex before it
        // can release the semaphore, so holding both here would deadlock with a running attempt.
        QMutexLocker lock(&result_mutex_);
        result_ = Undefined;
    }
    semaphore_.acquire();
    logger::log("[OAUTH] debut authentification");
    const Result checked = checkPublicConfig();
    if (checked != Connected) {
        finish(checked);
        return;
    }
    emit authentificationStarted();
}

OAuth::Result OAuth::checkPublicConfig()
{
    serveranswer answer;
    const std::unique_ptr<serverconfig> config(api_.get_server_config(&answer));
    {
        // Stored before any verdict, so platform_answer also reflects a failed check.
        QMutexLocker lock(&result_mutex_);
        platform_answer_ = answer;
    }
    logger::log("[OAUTH] verification de la configuration de la plateforme");
    if (!config)
        return NotAPlatform;
    if (config->watermark)
        return WatermarkEnabled;
    const std::vector<std::string> parts = versiontext::split(config->version.toStdString(), '.');
    if (parts.size() < 2)
        return NotAPlatform;
    // Text that is not a number reads as 0. Thus 7.1 and 8.0 pass, 7.0 is incompatible, and a
    // version without a second part was already refused above as not being a platform.
    const int major = QString::fromStdString(parts[0]).trimmed().toInt();
    const int minor = QString::fromStdString(parts[1]).trimmed().toInt();
    if (major > 7 || (major == 7 && minor >= 1))
        return Connected;
    logger::log("[OAUTH] version " + config->version + " incompatible, version 7.1 et superieure attendue");
    return IncompatibleServer;
}

void OAuth::tryToConnect()
{
    if (!ui_ || !dialogs_) {
        launchServer();
        return;
    }
    // The dialog may answer after this object is gone; the guarded pointer turns such a late
    // answer into nothing.
    QPointer<OAuth> self(this);
    dialogs_->open_explanation(translated("MSGBOX_OAUTH_MESSAGE"), [self](int answer) {
        if (self)
            self->tryToConnectWithUI(answer);
    });
}

void OAuth::tryToConnectWithUI(int answer)
{
    // Only 1 goes on to the browser; any other answer ends the attempt.
    if (answer == 1) {
        QPointer<OAuth> self(this);
        dialogs_->open_waiting(translated("MSGBOX_OAUTH_MESSAGE"), [self](int waiting_answer) {
            if (self)
                self->cancel(waiting_answer);
        });
        launchServer();
        return;
    }
    // The attempt ends here so that a waiting caller gets its answer.
    logger::warning_log("[OAUTH] l'utilisateur n'a pas autorisé la connexion");
    finish(Interrupted);
}

void OAuth::cancel(int answer)
{
    // Only 0 cancels; other answers leave the attempt running.
    if (answer != 0)
        return;
    if (listener_)
        listener_->close();
    logger::warning_log("[OAUTH] l'utilisateur a interrompu la connexion");
    finish(Interrupted);
}

void OAuth::launchServer()
{
    // The state has to exist before listen, which is given it for comparison, and before the page
    // address, which carries it to the platform.
    state_ = pkce::make_state();
    listener_ = std::make_unique<oauthcodelistener>();
    // Forwarded signal to signal, so a code from the listener reaches requestAccessToken just as
    // one from a URL event does.
    connect(listener_.get(), &oauthcodelistener::codeReceived, this, &OAuth::codeReceived);
    // Without a listener the page is not opened at all and the attempt ends at once.
    if (!listener_->listen(getPort(), state_)) {
        logger::warning_log("[OAUTH] erreur : impossible de creer le serveur d'ecoute");
        finish(OtherError);
        return;
    }
    openOAuthPage();
}

QUrl OAuth::page_address() const
{
    // The page follows the configured transport: plain http only for a
    // loopback platform without TLS.
    QString host = QString::fromStdString(config_.apiHost);
    for (const QString& prefix : {QStringLiteral("https://"), QStringLiteral("http://")})
        if (host.startsWith(prefix))
            host = host.mid(prefix.size());
    while (host.endsWith('/'))
        host.chop(1);
    // QHostAddress parses numeric addresses and resolves no names, so "localhost" is replaced for
    // this test. Any other name gives a null address, which is not loopback and therefore gets
    // TLS. The URL itself keeps the host as configured.
    const QHostAddress address(host == "localhost" ? QStringLiteral("127.0.0.1") : host);
    const bool tls = config_.useSsl || !address.isLoopback();
    const unsigned int default_port = tls ? 443 : 80;
    QString base = (tls ? "https://" : "http://") + host;
    // With TLS, 443 is left out and 8443 becomes ":8443"; 0 stands for the default port.
    if (config_.port != default_port && config_.port != 0)
        base += ":" + QString::number(config_.port);
    QUrl url(base + "/oauth2/authorize", QUrl::StrictMode);
    QUrlQuery query;
    query.addQueryItem("client_id", QString::fromStdString(runtimecontext::oauth_client_id()));
    query.addQueryItem("response_type", "code");
    query.addQueryItem("redirect_uri", "bc-drive://oauth");
    // Only the challenge goes into the URL. The verifier stays here until requestAccessToken sends
    // it with the code.
    query.addQueryItem("code_challenge", pkce::challenge_for(verifier_));
    query.addQueryItem("code_challenge_method", "S256");
    query.addQueryItem("state", state_);
    url.setQuery(query);
    return url;
}

void OAuth::openOAuthPage()
{
    // Must come before page_address, which derives the challenge from it.
    verifier_ = pkce::make_verifier();
    page_ = page_address();
    logger::log("[OAUTH] ouverture de la page de connexion");
    platform::services().desktop()->open_url(page_.toString(QUrl::FullyEncoded).toStdString());
}

bool OAuth::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true ends the delivery of the event, even if handleOpenUrl ignores the URL.
    if (event->type() == QEvent::FileOpen) {
        handleOpenUrl(static_cast<QFileOpenEvent*>(event)->url());
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void OAuth::handleOpenUrl(const QUrl& url)
{
    if (url.scheme() != "bc-drive" && url.scheme() != "tolvane")
        return;
    const QUrlQuery query(url);
    const QString code = query.queryItemValue("code", QUrl::PrettyDecoded);
    if (code.isEmpty())
        return;
    // An empty state_ means that no page was prepared yet. Without that test, a URL lacking a
    // state would compare equal to it.
    if (state_.isEmpty() || query.queryItemValue("state", QUrl::FullyDecoded) != state_) {
        logger::log("[OAUTH] code refuse : etat de la demande inattendu");
        return;
    }
    // One code is enough: the listener stops before this one is passed on, so the exchange does
    // not start twice.
    if (listener_)
        listener_->close();
    emit codeReceived(code);
}

void OAuth::requestAccessToken(const QString& code)
{
    logger::log("[OAUTH] requete des tokens");
    // Read before the exchange, so that checkAccount has the earlier tokens to put back.
    const userconfig stored = configurationmanager::get_instance()->get_config();
    previous_access_ = stored.access_token;
    previous_refresh_ = stored.refresh_token;
    const int result = api_.oauthConnect(code, QString::fromLatin1(verifier_), access_token_, refresh_token_);
    // Of the failures only 3 has a meaning of its own here; the others become OtherError.
    if (result == 0)
        emit connected();
    else
        finish(result == 3 ? PaymentRequired : OtherError);
}

void OAuth::checkAccount()
{
    if (dialogs_)
        dialogs_->hide_open();
    // Set before the account is read, so that the answer describes whoever the new token belongs
    // to.
    api_.set_token(access_token_.toStdString());
    const auto read = api_.get_account_infos();
    const std::unique_ptr<accountinfos> account(read.first);
    const std::string id = account ? account->id : std::string();
    // A configured account must be the one that signed in; an unreadable
    // account cannot be checked and is refused as well.
    if (!config_.accountid.empty() && (!account || id != config_.accountid)) {
        // With "a1" configured, "b2" or an unreadable account lands here. With no configured id,
        // any account is accepted, even an unreadable one.
        if (dialogs_)
            dialogs_->show_account_refused(translated("TV_GUI_OUATH_MODAL_ERROR_MSG")
                                               .replace("%1", QString::fromStdString(config_.username)));
        logger::log("[OAUTH] error, changement de compte, '" + config_.accountid + "' -> '" + id + "'");
        api_.set_token("");
        configurationmanager::get_instance()->setAccessToken(previous_access_);
        configurationmanager::get_instance()->setRefreshToken(previous_refresh_);
        // Set before finish wakes a waiting caller, who may ask for it straight away.
        account_refused_ = true;
        finish(OtherError);
        return;
    }
    // The tokens go to the manager and to the caller's configuration before finish, so a caller
    // woken with Connected finds them in place.
    configurationmanager::get_instance()->setAccessToken(access_token_.toStdString());
    configurationmanager::get_instance()->setRefreshToken(refresh_token_.toStdString());
    config_.access_token = access_token_.toStdString();
    config_.refresh_token = refresh_token_.toStdString();
    finish(Connected);
}

void OAuth::refresh()
{
    // Loaded first because refreshTokens below is handed this member. Success goes through
    // checkAccount like a sign-in, so a renewal is also refused if the account differs.
    refresh_token_ = QString::fromStdString(config_.refresh_token);
    logger::log("[OAUTH] rafraichissement des tokens");
    semaphore_.acquire();
    const userconfig stored = configurationmanager::get_instance()->get_config();
    previous_access_ = stored.access_token;
    previous_refresh_ = stored.refresh_token;
    const int result = api_.refreshTokens(access_token_, refresh_token_);
    switch (result) {
    case 0:
        emit connected();
        break;
    case 1:
        finish(InvalidToken);
        break;
    case 3:
        finish(PaymentRequired);
        break;
    default:
        finish(OtherError);
    }
}

void OAuth::finish(Result result)
{
    {
        QMutexLocker lock(&result_mutex_);
        // The first result stands. A later call, say a failed exchange after a cancel, returns
        // here without releasing the semaphore, whose count would otherwise climb above 1 and let
        // two attempts overlap.
        if (result_ != Undefined)
            return;
        logger::log(result_line(result));
        result_ = result;
    }
    // Released after result_ is set, so a woken waiter reads the final value.
    semaphore_.release();
    emit finished(result);
}

OAuth::Result OAuth::waitForResult(int milliseconds)
{
    if (milliseconds > 0)
        logger::log(QString("[OAUTH] attente de resultats (max %1 ms)").arg(milliseconds));
    else
        logger::log("[OAUTH] attente de resultats (bloquant)");
    // The main thread runs the flow's slots: it never waits without a limit.
    if (on_main_thread() && (milliseconds <= 0 || milliseconds > main_wait_limit_ms))
        milliseconds = main_wait_limit_ms;
    // Taken in slices: the program's stop ends the wait, which would
    // otherwise keep the start-up thread, and so the program, for minutes.
    const QDeadlineTimer deadline =
        milliseconds > 0 ? QDeadlineTimer(milliseconds) : QDeadlineTimer(QDeadlineTimer::Forever);
    bool taken = false;
    bool stopping = false;
    do {
        // Negative when there is no limit, which gives full slices. With 250 ms left the waits are
        // 100, 100 and 50 ms.
        const qint64 left = deadline.remainingTime();
        taken = semaphore_.tryAcquire(
            1, static_cast<int>(left < 0 ? stop_look_ms : std::min(left, stop_look_ms)));
        // Asked only if the semaphore was not obtained, so a result that has arrived wins over the
        // stop.
        stopping = !taken && stoprequest::instance().caller_stopping();
    } while (!taken && !stopping && !deadline.hasExpired());
    if (taken) {
        Result result;
        {
            QMutexLocker lock(&result_mutex_);
            result = result_;
        }
        // Taking it only proved that the attempt had ended; it goes back at once for other waiters
        // and the next attempt.
        semaphore_.release();
        return result;
    }
    if (stopping) {
        // A result may have been set just before, in which case this call changes nothing and the
        // stored one is returned.
        finish(Interrupted);
        QMutexLocker lock(&result_mutex_);
        return result_;
    }
    logger::log("[OAUTH] time out");
    finish(TimeOut);
    return TimeOut;
}
