/*
 * Gives tests of the legacy settings a Qt fixture with test doubles for the helper tool, the
 * message boxes and the administrator check. SetUp puts the helper and the messages into
 * process-wide slots, and TearDown resets these together with the singletons, so that state does
 * not carry over into the next test. Code under test reaches the doubles through the slots, while
 * the test reads what they recorded through its own shared pointers. A test that needs a stored
 * configuration calls seed first and can read a saved value back with setting.
 */
#pragma once

#include "MiscClasses/internationalizationmanager.h"
#include "gui/fontmanager.h"
#include "gui/legacysettings/configurationlock.h"
#include "gui/settings/settingservices.h"
#include "platform/services.h"
#include "resources/resources_init.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"
#include "storage/taskfolderservices.h"
#include "tests/support/sqlite_helpers.h"
#include "tests/support/temp_env.h"

#include "MiscClasses/appfilesystem.h"

#include <QApplication>
#include <QCoreApplication>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace legacytest {

// The helper tool; a load can be held until the test lets it go.
class HeldHelper : public taskfolderservices
{
public:
    void clean_folders_rights(std::string const&) override {}
    bool load_helper() override { return pass(loads); }
    bool unload_helper() override { return pass(unloads); }
    void hold()
    {
        std::lock_guard<std::mutex> lock(mutex);
        held = true;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        held = false;
        changed.notify_all();
    }
    std::atomic<int> loads{0};
    std::atomic<int> unloads{0};
    // Atomic so that a test can poll it without the mutex. It also goes true for a moment in a
    // call that is not held.
    std::atomic<bool> waiting{false};

private:
    // Counts before taking the lock, so a test sees the call even while it is held. The wait gives
    // up the mutex, which lets release in; without a hold it returns at once.
    bool pass(std::atomic<int>& count)
    {
        ++count;
        std::unique_lock<std::mutex> lock(mutex);
        waiting = true;
        changed.wait(lock, [this] { return !held; });
        waiting = false;
        return true;
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
};

class RecordingMessages : public settingservices::message_presenter
{
public:
    bool confirm(const QString&) override { return true; }
    void warn(const QString& text) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        warnings.push_back(text);
    }
    void notify(const QString&, const QString&) override {}
    // Returns a copy made under the lock, so a warning from another thread cannot change the list
    // while the test reads it.
    std::vector<QString> all()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return warnings;
    }

private:
    std::mutex mutex;
    std::vector<QString> warnings;
};

// An administrator check with a fixed answer that counts its questions.
class FixedAdminCheck : public brinx::config::admin_check
{
public:
    explicit FixedAdminCheck(bool answer) : answer(answer) {}
    bool has_admin_rights(const userconfig&) override
    {
        ++asked;
        return answer;
    }
    bool answer;
    // A plain int, unlike the helper's counters, so it must not be read while another thread may
    // be asking.
    int asked = 0;
};

class LegacyFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        init_ruved_resources();
        internationalizationmanager::get_instance()->load_static_langs();
        fontmanager::get_instance();
        taskfolderservices_slot().install(helper);
        settingservices::message_presenter_slot().install(messages);
    }
    void TearDown() override
    {
        // Comes first because a thread still parked in load_helper or unload_helper would
        // otherwise never return.
        helper->release();
        for (QWidget* top : QApplication::topLevelWidgets())
            top->close();
        // No event loop is running here, so widgets handed to deleteLater are destroyed by this
        // call, before the singletons are disposed of.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        configurationmanager::dispose();
        databasesynchronisation::dispose();
        taskfolderservices_slot().install(nullptr);
        brinx::config::admin_check_slot().install(nullptr);
        settingservices::reset();
        platform::services().reset();
    }

    // A stored configuration of a signed-in client, edited by the caller.
    void seed(const std::function<void(userconfig&)>& edit = {})
    {
        userconfig cfg;
        cfg.apiHost = "drive.example.test";
        cfg.username = "alice";
        cfg.access_token = "token-a";
        cfg.helper = false;
        // An edit must leave apiHost alone, since the last check compares it with the value set
        // above.
        if (edit)
            edit(cfg);
        ASSERT_TRUE(databasesynchronisation::get_instance()->set_config(&cfg));
        syncjob job;
        job.local_folder = home.home() + "/Sync";
        job.remote_folder_id = 100;
        databasesynchronisation::get_instance()->addTask(job);
        configurationmanager::dispose();
        ASSERT_EQ(configurationmanager::get_instance()->get_config().apiHost, "drive.example.test");
    }

    std::string setting(const std::string& column) const
    {
        // Reads the database file directly, past the configuration manager. The column is pasted
        // into the SQL, and only the first row counts.
        ruvedtest::SqliteFile db(filesystem::get_config_file_location());
        const auto values = db.column("SELECT " + column + " FROM settings");
        return values.empty() ? "<none>" : values.front();
    }

    ruvedtest::FakeHome home;
    std::shared_ptr<HeldHelper> helper = std::make_shared<HeldHelper>();
    std::shared_ptr<RecordingMessages> messages = std::make_shared<RecordingMessages>();
};

} // namespace legacytest
