// The platform holds a task's listing open at start-up: the call ends at its
// time-out, the log names it, and the start-up goes on; the task starts on a
// later try once the platform answers, and synchronises.
#include "app/maintenance/startoptions.h"
#include "app/startup/frepeat.h"
#include "engine/FolderWatcher.h"
#include "lifecycle/applicationinitialisation.h"
#include "tests/scenarios/scenario_fixture.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

// Holds the first listing of one folder until let go (at the latest when
// the test ends), and notes when its next listing came.
class ListingHold
{
public:
    explicit ListingHold(std::string prefix) : prefix_(std::move(prefix)) {}
    ~ListingHold() { let_go(); }

    void operator()(const std::string& target)
    {
        if (target.rfind(prefix_, 0) != 0)
            return;
        std::unique_lock<std::mutex> lock(mutex_);
        if (++calls_ == 1) {
            held_at_ = std::chrono::steady_clock::now();
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::seconds(90), [this] { return released_; });
        } else if (calls_ == 2) {
            asked_again_at_ = std::chrono::steady_clock::now();
            changed_.notify_all();
        }
    }
    void let_go()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // The time from the held call to the next listing of the folder; none
    // when it did not come within `limit`.
    std::optional<std::chrono::milliseconds> asked_again_after(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, limit, [this] { return calls_ >= 2; }))
            return std::nullopt;
        return std::chrono::duration_cast<std::chrono::milliseconds>(asked_again_at_ - held_at_);
    }

private:
    const std::string prefix_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int calls_ = 0;
    bool released_ = false;
    std::chrono::steady_clock::time_point held_at_;
    std::chrono::steady_clock::time_point asked_again_at_;
};

class HeldListingScenario : public ScenarioTest
{
protected:
    HeldListingScenario()
    {
        // As "calltimeout 5" on the command line.
        startoptions::set_call_timeout(5);
        // The task's tries come at once.
        frepeat::pause() = [](std::uint32_t) { return !stoprequest::instance().requested(); };
    }
    ~HeldListingScenario() override
    {
        applicationinitialisation::getInstance()->stop_started_threads();
        frepeat::pause() = saved;
        startoptions::reset();
    }

    const frepeat::pauser saved = frepeat::pause();
};

TEST_F(HeldListingScenario, TheHeldListingEndsAtItsTimeOutAndTheTaskSyncsOnceThePlatformAnswers)
{
    remote_file("report.txt", "the report");
    const std::string folder = std::to_string(work);
    auto hold = std::make_shared<ListingHold>("/api/folder/" + folder + "?");
    platform.script_always(
        "GET", "/api/folder/{id}",
        ruvedtest::FaultStep::held_for([hold](const std::string& target) { (*hold)(target); }));

    ASSERT_TRUE(start_client());
    const std::optional<std::chrono::milliseconds> gap =
        hold->asked_again_after(ruvedtest::scaled(std::chrono::seconds(60)));
    hold->let_go();
    std::string listings;
    for (const ruvedtest::RecordedRequest& request : platform.requests())
        if (request.target.find("/api/folder") != std::string::npos)
            listings += request.method + " " + request.target + "\n";
    ASSERT_TRUE(gap.has_value()) << "the held listing never ended\n" << listings << log_tail();
    // Five seconds of time-out, then the next try: far before the default time-out.
    EXPECT_GE(*gap, std::chrono::milliseconds(4500));
    EXPECT_LT(*gap, ruvedtest::scaled(std::chrono::seconds(30)));

    EXPECT_TRUE(within(
        std::chrono::seconds(60), [&] { return disk().count("report.txt") == 1; },
        "the task's download once the platform answered"))
        << log_tail();
    EXPECT_NE(LocalEventListener::getInstance()->watcher(task_id), nullptr);
    applicationinitialisation::getInstance()->stop_started_threads();
    const std::string text = log.text();
    EXPECT_NE(text.find("[HTTP] GET /api/folder/" + folder + " : delai de 5 s depasse, appel abandonne"),
              std::string::npos)
        << text.substr(text.size() > 20000 ? text.size() - 20000 : 0);
}

} // namespace

} // namespace RUVED_UNITY_ID
