// A task that fails to start is tried again beside the start-up: the task
// after it starts and synchronises meanwhile, and the first one starts on its
// next try.
#include "MiscClasses/internationalizationmanager.h"
#include "app/startup/frepeat.h"
#include "app/startup/taskretry.h"
#include "lifecycle/applicationinitialisation.h"
#include "storage/configurationmanager.h"
#include "tests/scenarios/scenario_fixture.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

class TaskRetryScenario : public ScenarioTest
{
protected:
    TaskRetryScenario()
    {
        second = platform.tree().add_root(account.id, "Second");
        platform.tree().set_flags(second, 2);
        ruvedtest::FakeAccount updated = account;
        updated.roots.push_back(second);
        EXPECT_TRUE(platform.accounts().update(updated));
        second_folder = home.root() + "/SecondTask";
        std::filesystem::create_directories(second_folder);
        auto* facade = databasesynchronisation::get_instance();
        syncjob task;
        task.local_folder = second_folder;
        task.remote_folder_id = static_cast<long long>(second);
        second_task = facade->addTask(task);
        EXPECT_GT(second_task, task_id) << "started after the first task";
        EXPECT_TRUE(facade->addSyncFolders(second_task, {static_cast<long long>(second)}));
        configurationmanager::dispose();
        // The task's own pauses are recorded and last until the test lets
        // them end; the start-up's own, shorter ones pass at once.
        frepeat::pause() = [this](std::uint32_t ms) {
            if (ms < taskretry::first_pause_ms)
                return stoprequest::instance().wait_for(std::chrono::milliseconds(ms));
            std::unique_lock<std::mutex> lock(mutex);
            pauses.push_back(ms);
            first_task_failed = true;
            changed.wait_for(lock, std::chrono::seconds(120),
                             [this] { return released || stoprequest::instance().requested(); });
            return !stoprequest::instance().requested();
        };
    }
    void let_pauses_end()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    ~TaskRetryScenario() override
    {
        // The later tries end before the pauser they read goes back.
        let_pauses_end();
        applicationinitialisation::getInstance()->stop_started_threads();
        frepeat::pause() = saved;
    }

    std::vector<std::uint32_t> recorded()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return pauses;
    }

    const frepeat::pauser saved = frepeat::pause();
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::atomic<bool> first_task_failed{false};
    std::vector<std::uint32_t> pauses;
    std::uint64_t second = 0;
    std::string second_folder;
    int second_task = 0;
};

TEST_F(TaskRetryScenario, TheTaskAfterOneThatFailsSyncsMeanwhileAndTheFirstStartsOnItsNextTry)
{
    remote_file("first.txt", "the first task's file");
    platform.tree().add_file(second, "second.txt", "the second task's file", other_author);
    // The listing of the first task's folder fails until that task (started
    // first) has failed once; the second task never asks for it.
    const std::string first_folder = "/api/folder/" + std::to_string(work) + "?";
    platform.script_always("GET", "/api/folder/{id}",
                           ruvedtest::FaultStep::answer_for([this, first_folder](const std::string& target) {
                               return first_task_failed || target.rfind(first_folder, 0) != 0 ? 0 : 500;
                           }));
    auto started = std::async(std::launch::async, [this] { return start_client(); });
    const std::string second_file = second_folder + "/Espace entreprise/Second/second.txt";
    const bool second_synced = within(
        std::chrono::seconds(60), [&] { return std::filesystem::exists(second_file); },
        "the second task's download");
    // The log is written by its own thread: its line may come a little later.
    const bool first_waited =
        disk().count("first.txt") == 0 &&
        within(
            std::chrono::seconds(10),
            [&] {
                return ruvedtest::read_file(log.path())
                           .find("[APP] Demarrage de la tache de synchronisation en echec taid=" +
                                 std::to_string(task_id) + ", essai 1") != std::string::npos;
            },
            "the first task's failed start in the log");
    let_pauses_end();
    ASSERT_EQ(started.wait_for(ruvedtest::scaled(std::chrono::seconds(120))), std::future_status::ready);
    ASSERT_TRUE(started.get());
    EXPECT_TRUE(second_synced) << log_tail();
    EXPECT_TRUE(first_waited) << "the first task did not start while its folder was refused";

    EXPECT_TRUE(within(
        std::chrono::seconds(60), [&] { return disk().count("first.txt") == 1; },
        "the first task's download after a later try"))
        << log_tail();
    EXPECT_EQ(ruvedtest::read_file(local("first.txt")), "the first task's file");
    EXPECT_EQ(ruvedtest::read_file(second_file), "the second task's file");
    // The task's own pauses (beside any shorter ones of the start-up) double.
    std::vector<std::uint32_t> waits;
    for (const std::uint32_t pause : recorded())
        if (pause >= taskretry::first_pause_ms)
            waits.push_back(pause);
    ASSERT_FALSE(waits.empty());
    EXPECT_EQ(waits.front(), taskretry::first_pause_ms);
    for (std::size_t i = 1; i < waits.size(); ++i)
        EXPECT_EQ(waits[i], taskretry::pause_after(static_cast<std::uint32_t>(i + 1))) << i;
    applicationinitialisation::getInstance()->stop_started_threads();
    EXPECT_NE(log.text().find(internationalizationmanager::get_instance()->get_translation_for(
                  "TV_GUI_TASK_INIT_RETRY", task_folder, std::string("5"))),
              std::string::npos);
}

} // namespace

} // namespace RUVED_UNITY_ID
