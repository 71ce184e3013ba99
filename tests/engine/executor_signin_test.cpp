// Sign-in of the executor road tests, in a unit of its own: the API client's
// headers and the task registry's headers name the API result type each in
// their own way and cannot meet in one unit.
#include "tests/engine/executor_signin.h"

#include "api/apimanager.h"
#include "api/runtimecontext.h"
#include "storage/userconfig.h"
#include "tests/support/fake_platform_client.h"

#include <gtest/gtest.h>

namespace enginetest {

ruvedtest::FakeAccount connectToFakePlatform(ruvedtest::FakePlatform& platform, const std::string& taskFolder)
{
    ruvedtest::FakeAccount wanted;
    wanted.login = "alice";
    wanted.password = "s3cret pass";
    const ruvedtest::FakePlatformClient client = ruvedtest::sign_in_new_account(platform, wanted);
    apimanager::dispose();
    userconfig config;
    config.apiHost = platform.host();
    config.useSsl = platform.tls();
    config.port = platform.port();
    config.accountid = client.account.id;
    config.username = client.account.login;
    config.access_token = client.token;
    syncjob job;
    job.local_folder = taskFolder;
    job.remote_folder_id = static_cast<long long>(client.account.roots.front());
    config.tasks.push_back(job);
    EXPECT_EQ(0, apimanager::get_instance()->connect(config, false));
    return client.account;
}

void disconnectFromFakePlatform()
{
    apimanager::dispose();
    runtimecontext::reset();
}

} // namespace enginetest
