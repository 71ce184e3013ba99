#pragma once

#include "api/accountinfos.h"
#include "api/apifunctions.h"
#include "api/grantpacing.h"
#include "storage/userconfig.h"

#include <QMutex>
#include <functional>

class OAuth;
class configurationmanager;

namespace brinx {
namespace connectionstate {
enum connection_state
{
    connected = 0,
    disconnected = 1,
    never_connected = 2,
    connected_paused = 3,
    connected_no_task = 4
};
}
} // namespace brinx

// The process's connection to the platform: the shared signed-in client with
// its version counter, the connection state and the account.
class apimanager
{
public:
    static apimanager* get_instance();
    static void dispose();

    unsigned int get_connection_state();
    apifunctions get_api();
    void get_api(unsigned int& version, apifunctions& copy);
    accountinfos get_account();
    void setAccount(accountinfos* account);

    int connect(const userconfig* config, configurationmanager* manager, bool retry);
    int connect(const userconfig& config, bool retry);
    int connect(configurationmanager* manager, bool retry);
    int checkConnection(const apifunctions& client);
    int connectWithOAuth(apifunctions& client, userconfig& config);
    OAuth* ouathConnect(userconfig& config);
    // The shared client becomes this signed-in one (a new session).
    void use_session(const apifunctions& client);
    void disconnect(bool deauthenticate);
    void set_never_connected();
    void set_paused(bool paused);
    void set_one_or_more_task_active(bool active);
    void set_use_trash(bool trash);
    // The shared client takes the process's installed waits (it may exist
    // before the start-up installs them).
    void apply_call_timeouts();
    void set_proxy(const userconfig& config);

    // How a retry or a paced grant waits (ended early by the program's stop;
    // tests record the delays), and how long one sign-in attempt is awaited.
    std::function<void(int milliseconds)> sleep_for;
    int oauth_wait_ms = 120000;

private:
    apimanager();
    ~apimanager();
    void store_account(accountinfos* account);
    // The final check of connect runs with the account mutex already held.
    int check_connection(const apifunctions& client, bool account_locked);
    void apply_proxy(apifunctions& client, const userconfig& config);

    QMutex connect_mutex;
    QMutex version_mutex;
    unsigned int version = 1;
    QMutex api_mutex;
    apifunctions api;
    QMutex state_mutex;
    unsigned int state = brinx::connectionstate::disconnected;
    bool paused = false;
    bool no_active_task = true;
    QMutex account_mutex;
    accountinfos* account = nullptr;
    grantpacing grants;
};
