/*
 * Supplies the real clock behind the state_clock interface: steady time, epoch time and a wait on
 * a condition variable. One shared instance is made on the first call and handed to every caller.
 */
#include "model/state_clock.h"

#include "MiscClasses/steady_ms.h"

#include <QDateTime>

#include <chrono>

namespace {

class system_clock_source : public state_clock
{
public:
    std::int64_t steady_ms() override { return ::steady_ms(); }
    std::int64_t epoch_ms() override { return QDateTime::currentMSecsSinceEpoch(); }
    void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::int64_t ms) override
    {
        // Only a negative ms waits without limit; 0 comes back almost at once. Either wait can
        // also wake spuriously.
        if (ms < 0)
            cv.wait(lock);
        else
            cv.wait_for(lock, std::chrono::milliseconds(ms));
    }
};

} // namespace

std::shared_ptr<state_clock> state_clock::system()
{
    static const std::shared_ptr<state_clock> clock = std::make_shared<system_clock_source>();
    return clock;
}
