#pragma once

// An API client signed in to the fake platform as a new account: the fake's
// authority trusted, the runtime context fresh, the account's login as the
// configured user.
#include "api/apifunctions.h"
#include "api/runtimecontext.h"
#include "http/trust_store.h"
#include "storage/configurationmanager.h"
#include "tools/localplatform/fake_platform.h"

#include <memory>
#include <string>

namespace ruvedtest {

struct FakePlatformClient
{
    FakeAccount account;
    std::string token;
    std::unique_ptr<apifunctions> api;
};

inline FakePlatformClient sign_in_new_account(FakePlatform& platform, const FakeAccount& wanted)
{
    if (platform.ca())
        trust_store::add_test_authority(platform.ca()->ca_pem());
    runtimecontext::reset();
    configurationmanager::get_instance()->setUsername(wanted.login);
    FakePlatformClient client;
    client.account = platform.add_account(wanted);
    client.token = platform.sign_in(client.account.id);
    client.api = std::make_unique<apifunctions>(platform.tls(), platform.host(), platform.port());
    client.api->set_token(client.token);
    return client;
}

} // namespace ruvedtest
