/*
 * Keeps one shared, signed-in client for the process and hands out copies of it, so that callers
 * can send requests without holding a lock. Connecting prepares a private client, checks its
 * token, runs OAuth if the token is missing or invalid, and publishes the client only after a
 * second check. Changes to the shared client raise a version counter, which tells holders of a
 * copy to take a new one. Methods that need several mutexes take them in the order version, api,
 * state, account; another order could deadlock.
 */
#include "api/apimanager.h"

#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/stoprequest.h"
#include "api/api_helpers.h"
#include "api/oauth.h"
#include "api/proxy_target.h"
#include "http/proxy.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"

#include <QMutexLocker>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

namespace {

std::atomic<apimanager*> instance{nullptr};
QMutex instance_mutex;

using api_helpers::version_header;

std::string proxy_test_url(const userconfig& config)
{
    std::string base = config.platform_url(true);
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + "/proxy_detect";
}

} // namespace

apimanager* apimanager::get_instance()
{
    apimanager* current = instance.load();
    if (current != nullptr)
        return current;
    QMutexLocker lock(&instance_mutex);
    // Looked at again under the mutex: another thread may have created the instance between the
    // first load and the lock.
    if (instance.load() == nullptr)
        instance.store(new apimanager());
    return instance.load();
}

void apimanager::dispose()
{
    QMutexLocker lock(&instance_mutex);
    // Pointers from get_instance() dangle after this, and a later get_instance() builds a fresh
    // manager.
    delete instance.exchange(nullptr);
}

apimanager::apimanager()
    : sleep_for([](int ms) { stoprequest::instance().wait_for_caller(std::chrono::milliseconds(ms)); })
{
}

apimanager::~apimanager()
{
    delete account;
}

unsigned int apimanager::get_connection_state()
{
    QMutexLocker lock(&state_mutex);
    // The two flags matter only while connected, and paused comes first: paused with no active
    // task gives connected_paused. A disconnected manager reports its plain state whatever the
    // flags say.
    if (state == brinx::connectionstate::connected) {
        if (paused)
            return brinx::connectionstate::connected_paused;
        if (no_active_task)
            return brinx::connectionstate::connected_no_task;
    }
    return state;
}

apifunctions apimanager::get_api()
{
    QMutexLocker lock(&api_mutex);
    return apifunctions(api);
}

void apimanager::get_api(unsigned int& known, apifunctions& copy)
{
    // The version mutex is enough to read api here, because the methods that change api hold it as
    // well. Version starts at 1, so a caller that starts with 0 gets a copy on its first call.
    QMutexLocker lock(&version_mutex);
    if (known == version)
        return;
    copy = api;
    known = version;
}

accountinfos apimanager::get_account()
{
    QMutexLocker lock(&account_mutex);
    // Returned by value, since the stored account may be deleted as soon as the lock is released.
    return account ? accountinfos(*account) : accountinfos();
}

void apimanager::setAccount(accountinfos* replacement)
{
    QMutexLocker lock(&account_mutex);
    store_account(replacement);
}

// Takes ownership of the replacement, which may be null but must not be the object already stored.
// The caller must hold account_mutex.
void apimanager::store_account(accountinfos* replacement)
{
    delete account;
    account = replacement;
}

void apimanager::apply_proxy(apifunctions& client, const userconfig& config)
{
    proxy_target target{client};
    Proxy::applyConfig(config.proxy, target, proxy_test_url(config), version_header);
}

int apimanager::connect(const userconfig& config, bool retry)
{
    return connect(&config, nullptr, retry);
}

int apimanager::connect(configurationmanager* manager, bool retry)
{
    return connect(nullptr, manager, retry);
}

// Returns 0 when connected, otherwise the failure code of the check or sign-in. A given config
// takes precedence over the manager, and the work is done on a copy, which receives the new
// tokens.
int apimanager::connect(const userconfig* config, configurationmanager* manager, bool retry)
{
    int result = 5;
    if (config == nullptr && manager == nullptr)
        return result;
    userconfig copy = config != nullptr ? *config : manager->get_config();

    apifunctions client;
    client = apifunctions(copy.useSsl, copy.apiHost, copy.port);
    client.set_token(copy.access_token);
    client.set_language(internationalizationmanager::get_instance()->get_language());
    client.set_trash(copy.bcTrash);
    apply_proxy(client, copy);

    result = checkConnection(client);
    bool took_connect = false;
    // Only result 1, a missing or invalid token, leads to a sign-in. Payment required (3) or
    // another error (5) would not be cured by a new token.
    if (result == 1) {
        // One sign-in at a time: a second caller returns at once instead of waiting, which could
        // take minutes.
        if (!connect_mutex.tryLock()) {
            logger::log("[API] connexion : erreur, une (re)connexion est deja en cours");
            return 1;
        }
        took_connect = true;
        int delay = 500;
        for (;;) {
            result = connectWithOAuth(client, copy);
            // Result 1 ends the loop even with retry, as it covers refused tokens, timeouts and
            // interruptions. Other failures are tried again.
            if (result == 0 || result == 1 || !retry)
                break;
            logger::log("[API] connexion : impossible de se connecter, nouvelle tentative dans " +
                        std::to_string(delay) + " ms");
            sleep_for(delay);
            // A thread being stopped (the event poller's) must not stay
            // here: the caller decides what a failed attempt means.
            if (stoprequest::instance().caller_stopping())
                break;
            // Waits grow by half a second, 500, 1000, 1500 ms and so on, up to one minute.
            delay = std::min(delay + 500, 60000);
            // Settings may have changed during the wait, so they are read again and the proxy is
            // reapplied. A directly given config has no source to reread and keeps what the last
            // attempt changed in it.
            if (manager != nullptr)
                copy = manager->get_config();
            apply_proxy(client, copy);
        }
    }
    if (result == 0) {
        // All four locks are held during the check, so no reader sees a new client with an old
        // state or account. Readers wait for the account request to finish.
        QMutexLocker version_lock(&version_mutex);
        QMutexLocker api_lock(&api_mutex);
        QMutexLocker state_lock(&state_mutex);
        QMutexLocker account_lock(&account_mutex);
        const int checked = check_connection(client, true);
        // Connected only when every check passed: a failed second check
        // leaves the shared client and the state as they were.
        if (checked == 0) {
            api = client;
            ++version;
            databasesynchronisation::get_instance()->set_config(&copy);
            state = brinx::connectionstate::connected;
            // An empty language or "auto" leaves the current one in place.
            if (account != nullptr && !account->language.empty() && account->language != "auto")
                internationalizationmanager::get_instance()->set_language(account->language);
        }
        result = checked;
    }
    if (took_connect)
        connect_mutex.unlock();
    return result;
}

int apimanager::checkConnection(const apifunctions& client)
{
    return check_connection(client, false);
}

// Tests the token by asking for the account and stores the answer. QMutex is not recursive by
// default, so account_locked must be true when the caller holds account_mutex, and false
// otherwise.
int apimanager::check_connection(const apifunctions& client, bool account_locked)
{
    logger::log("[API] verification de l'etat de connexion");
    if (client.get_token().empty()) {
        logger::log("[API] check connexion : erreur, pas de token");
        return 1;
    }
    const auto read = client.get_account_infos();
    if (read.first != nullptr) {
        // Copied first: once the account is stored and the lock released, another thread may
        // replace and delete it.
        const std::string login = read.first->login;
        if (account_locked) {
            store_account(read.first);
        } else {
            QMutexLocker lock(&account_mutex);
            store_account(read.first);
        }
        configurationmanager::get_instance()->setUsername(login);
        logger::log("[API] check connexion : deja connecte");
        return 0;
    }
    // The client's codes differ from those returned here: its 2, payment required, becomes 3.
    switch (read.second) {
    case 1:
        logger::log("[API] check connexion : token invalide");
        return 1;
    case 2:
        logger::log("[API] check connexion : paiement requis");
        return 3;
    default:
        logger::log("[API] check connexion : erreur " + std::to_string(static_cast<int>(read.second)));
        return 5;
    }
}

// Signs in by refresh token if there is one, otherwise through authenticate(). On success config
// holds the new token and the client receives it.
int apimanager::connectWithOAuth(apifunctions& client, userconfig& config)
{
    // Deletion is left to the Qt event loop, so the object is not destroyed while its own events
    // are still being handled.
    std::unique_ptr<OAuth, void (*)(OAuth*)> oauth(new OAuth(config), [](OAuth* o) { o->deleteLater(); });
    bool renewal = !config.refresh_token.empty();
    // A browser that keeps signing in the wrong account is not asked again
    // every few seconds.
    if (const int pause = grants.pause_before_grant(); pause > 0) {
        logger::log("[API] connexion : compte refuse, nouvelle demande de token dans " +
                    std::to_string(pause) + " ms");
        sleep_for(pause);
        // Result 1 also stops the retry loop in connect.
        if (stoprequest::instance().caller_stopping())
            return 1;
    }
    // Two rounds are enough: a refresh that may be rejected, then a full authentication.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (renewal) {
            logger::log("[API] OAuth refresh");
            oauth->refresh();
        } else {
            logger::log("[API] OAuth authenticate");
            oauth->authenticate();
        }
        switch (oauth->waitForResult(oauth_wait_ms)) {
        case OAuth::Connected:
            grants.accepted();
            client.set_token(config.access_token);
            return 0;
        case OAuth::AddressNotFound:
            return 6;
        case OAuth::NotAPlatform:
            return 7;
        case OAuth::IncompatibleServer:
            return 8;
        case OAuth::PaymentRequired:
            return 3;
        case OAuth::WatermarkEnabled:
            return 10;
        case OAuth::InvalidToken:
            if (renewal) {
                // The rejected refresh token is dropped and the next round authenticates instead.
                // If authentication itself reports an invalid token, the sign-in ends with 1.
                config.refresh_token.clear();
                renewal = false;
                continue;
            }
            config.access_token.clear();
            return 1;
        case OAuth::TimeOut:
        case OAuth::Interrupted:
            config.access_token.clear();
            return 1;
        default:
            if (oauth->account_refused())
                grants.refused();
            return 5;
        }
    }
    return 5;
}

// Prepares a sign-in without starting it; the caller gets the object and runs it. The manager must
// outlive it, because the handler uses this.
OAuth* apimanager::ouathConnect(userconfig& config)
{
    auto* oauth = new OAuth(config);
    QObject::connect(
        oauth, &OAuth::finished, oauth,
        [this, oauth](OAuth::Result result) {
            if (result == OAuth::Connected)
                use_session(oauth->getApi());
        },
        Qt::DirectConnection);
    return oauth;
}

void apimanager::use_session(const apifunctions& client)
{
    QMutexLocker version_lock(&version_mutex);
    QMutexLocker api_lock(&api_mutex);
    QMutexLocker state_lock(&state_mutex);
    api = client;
    ++version;
    state = brinx::connectionstate::connected;
}

// Without deauthenticate the client is unchanged, so the version stays and existing copies remain
// current.
void apimanager::disconnect(bool deauthenticate)
{
    QMutexLocker version_lock(&version_mutex);
    QMutexLocker api_lock(&api_mutex);
    QMutexLocker state_lock(&state_mutex);
    QMutexLocker account_lock(&account_mutex);
    if (deauthenticate) {
        api.deauthenticate();
        ++version;
    }
    state = brinx::connectionstate::disconnected;
    store_account(nullptr);
}

void apimanager::set_never_connected()
{
    // Must finish before state_mutex is taken below, since it locks that mutex itself. It also
    // sets the state to disconnected, hence the order.
    disconnect(false);
    {
        QMutexLocker lock(&state_mutex);
        state = brinx::connectionstate::never_connected;
    }
    logger::get_instance()->log(
        internationalizationmanager::get_instance()->get_translation_for("TV_GUI_DISCONNECTMODE_MSG"),
        LoggingLevel::ALL, guilogging::STATUS);
}

void apimanager::set_paused(bool value)
{
    QMutexLocker lock(&state_mutex);
    paused = value;
}

void apimanager::set_one_or_more_task_active(bool active)
{
    QMutexLocker lock(&state_mutex);
    no_active_task = !active;
}

// Raising the version makes holders fetch a copy with the new setting, as in the two methods
// below.
void apimanager::set_use_trash(bool trash)
{
    QMutexLocker version_lock(&version_mutex);
    QMutexLocker api_lock(&api_mutex);
    api.set_trash(trash);
    ++version;
}

void apimanager::apply_call_timeouts()
{
    QMutexLocker version_lock(&version_mutex);
    QMutexLocker api_lock(&api_mutex);
    api.apply_call_timeouts();
    ++version;
}

void apimanager::set_proxy(const userconfig& config)
{
    QMutexLocker version_lock(&version_mutex);
    QMutexLocker api_lock(&api_mutex);
    // Works on the shared client and so needs both locks, unlike connect, which prepares a private
    // one.
    apply_proxy(api, config);
    ++version;
}
