/*
 * Tells whether the disk has room and runs a repeated check in the background. The room test goes
 * through the folders and stops at the first that falls short. The watch knows nothing of disks:
 * its creator supplies both the check and the interval, and it shares only its state object with
 * its thread.
 */
#include "errors/local_space.h"

#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/genericfilesystem.h"
#include "storage/configurationmanager.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace local_space {

namespace {

bool has_room(const std::string& folder)
{
    std::uint64_t bytes = 0;
    return genericfilesystem::get_free_space_for_path(folder, bytes) && bytes >= minimum_free;
}

std::atomic<long long> interval_ms{30000};

} // namespace

bool available()
{
    std::vector<std::string> folders{filesystem::get_downloads_tmp_folder()};
    for (const syncjob& task : configurationmanager::get_instance()->get_config().tasks)
        folders.push_back(task.local_folder);
    for (const std::string& folder : folders)
        if (!has_room(folder))
            return false;
    return true;
}

std::chrono::milliseconds check_interval()
{
    return std::chrono::milliseconds(interval_ms.load());
}

void set_check_interval(std::chrono::milliseconds interval)
{
    interval_ms.store(interval.count());
}

struct watch::state
{
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::atomic<bool> finished{false};
    std::thread thread;
};

watch::watch(std::function<std::chrono::milliseconds()> interval, std::function<bool()> check)
    : state_(std::make_unique<state>())
{
    // The thread works through this bare pointer, which holds good because the destructor joins
    // before state_ is freed.
    state* const s = state_.get();
    s->thread = std::thread([s, interval = std::move(interval), check = std::move(check)] {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(s->mutex);
                // True only once stopping is set, so a spurious wake-up does not end the wait. The
                // first check comes after a full interval.
                if (s->wake.wait_for(lock, interval(), [s] { return s->stopping; }))
                    return;
            }
            // Runs unlocked, so a stop can be requested meanwhile, though the destructor still
            // waits for it to return; check must therefore never destroy its own watch.
            if (check()) {
                s->finished.store(true);
                return;
            }
        }
    });
}

watch::~watch()
{
    {
        // Set under the mutex, or the thread could miss the wake-up between testing stopping and
        // going to sleep.
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    if (state_->thread.joinable())
        state_->thread.join();
}

bool watch::finished() const
{
    return state_->finished.load();
}

} // namespace local_space
