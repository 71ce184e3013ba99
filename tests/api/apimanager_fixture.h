#pragma once

// The connection manager against the fake platform, signing in through a
// browser that hands the callback to a real second process.
#include "api/apimanager.h"
#include "platform/services.h"
#include "storage/databasesynchronisation.h"
#include "tests/api/api_fixture.h"
#include "tests/api/oauth_signin_support.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace apitest {

class ApiManagerTest : public PlatformTest
{
protected:
    ApiManagerTest()
    {
        qputenv("BRINDLECOVE_OAUTH_PORT", QByteArray::number(free_port()));
        browser = std::make_shared<FakeBrowser>(platform.tls(), platform.host(), platform.port(),
                                                platform.authorization_password());
        platform::services().set_desktop(browser);
        oauthdialogs::set_instance(nullptr);
        apimanager::dispose();
        manager = apimanager::get_instance();
        manager->sleep_for = [this](int ms) { sleeps.push_back(ms); };
        manager->oauth_wait_ms = 30000;
        config.apiHost = platform.host();
        config.useSsl = platform.tls();
        config.port = platform.port();
        config.accountid = account.id;
        // A configured client has a sync task: the stored configuration is
        // only read back with one.
        syncjob task;
        task.local_folder = home.root() + "/Sync";
        task.remote_folder_id = 1;
        config.tasks.push_back(task);
    }
    ~ApiManagerTest() override
    {
        browser->join();
        apimanager::dispose();
        // The stores follow this test's home: the next test gets its own.
        configurationmanager::dispose();
        databasesynchronisation::dispose();
        platform::services().reset();
        qunsetenv("BRINDLECOVE_OAUTH_PORT");
    }
    // Runs connect on a worker thread while this thread serves the sign-in.
    int connect_in_worker(bool retry)
    {
        std::atomic<bool> done{false};
        int result = -1;
        std::thread worker([&] {
            result = manager->connect(config, retry);
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        worker.join();
        browser->join();
        QCoreApplication::processEvents();
        return result;
    }
    unsigned int current_version()
    {
        unsigned int version = 0;
        apifunctions copy;
        manager->get_api(version, copy);
        return version;
    }

    std::shared_ptr<FakeBrowser> browser;
    apimanager* manager = nullptr;
    userconfig config;
    std::vector<int> sleeps;
};

} // namespace apitest
