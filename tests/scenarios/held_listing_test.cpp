// The platform holds a task's listing open at start-up: the call ends at its
// time-out (cut by the start-up's setting), the log names it, and the
// start-up goes on.
#include "app/maintenance/startoptions.h"
#include "app/startup/frepeat.h"
#include "lifecycle/applicationinitialisation.h"
#include "tests/scenarios/scenario_fixture.h"

#include <condition_variable>
#include <mutex>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

// Holds the first listing of one folder until let go (at the latest when
// the test ends).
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
            changed_.wait_for(lock, std::chrono::seconds(90), [this] { return released_; });
        }
    }
    void let_go()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    bool was_held()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_ >= 1;
    }

private:
    const std::string prefix_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int calls_ = 0;
    bool released_ = false;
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

TEST_F(HeldListingScenario, TheHeldListingEndsAtItsTimeOutWithTheCallInTheLogAndTheStartUpGoesOn)
{
    const std::string folder = std::to_string(work);
    auto hold = std::make_shared<ListingHold>("/api/folder/" + folder + "?");
    platform.script_always(
        "GET", "/api/folder/{id}",
        ruvedtest::FaultStep::held_for([hold](const std::string& target) { (*hold)(target); }));

    const auto began = std::chrono::steady_clock::now();
    const bool started = start_client();
    const auto took = std::chrono::steady_clock::now() - began;
    const bool held = hold->was_held();
    hold->let_go();
    ASSERT_TRUE(started) << log_tail();
    ASSERT_TRUE(held) << "the platform held the task's listing";
    // Five seconds of time-out, far before the default one (300 s).
    EXPECT_LT(took, ruvedtest::scaled(std::chrono::seconds(60)));
    applicationinitialisation::getInstance()->stop_started_threads();
    const std::string text = log.text();
    EXPECT_NE(text.find("[HTTP] GET /api/folder/" + folder + " : delai de 5 s depasse, appel abandonne"),
              std::string::npos)
        << text.substr(text.size() > 20000 ? text.size() - 20000 : 0);
}

} // namespace

} // namespace RUVED_UNITY_ID
