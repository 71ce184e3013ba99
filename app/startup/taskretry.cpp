/*
 * Repeats a failed task start from background threads. retry_later puts a thread for the task into
 * a shared, mutex-guarded list; the thread runs until_started, which logs, waits for the time
 * given by pause_after and then tries. join_later_tries takes the list over and waits for its
 * threads, so the stop request has to come first.
 */
#include "app/startup/taskretry.h"

#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/stoprequest.h"
#include "app/startup/frepeat.h"

#include <thread>
#include <vector>

namespace taskretry {

// Failures 1, 2 and 3 give 5000, 10000 and 20000 ms, the sixth 160000; the seventh would give
// 320000 and is cut to 180000. The loop ends once the limit is passed, so a large count cannot
// make the doubling overflow.
std::uint32_t pause_after(std::uint32_t failures)
{
    std::uint32_t pause = first_pause_ms;
    for (std::uint32_t i = 1; i < failures && pause < longest_pause_ms; ++i)
        pause *= 2;
    return pause < longest_pause_ms ? pause : longest_pause_ms;
}

bool until_started(const std::string& folder, int task_id, const std::function<bool()>& attempt)
{
    // The count starts at 1 for the failure that led here, which is why a pause comes before the
    // first attempt.
    for (std::uint32_t failures = 1;; ++failures) {
        if (stoprequest::instance().requested())
            return false;
        const std::uint32_t pause = pause_after(failures);
        const std::string seconds = std::to_string(pause / 1000);
        logger::get_instance()->log(
            "[APP] Demarrage de la tache de synchronisation en echec taid=" + std::to_string(task_id) +
                ", essai " + std::to_string(failures) + ", nouvel essai dans " + seconds + " s",
            LoggingLevel::ERROR, guilogging::NO_GUI);
        logger::get_instance()->log(internationalizationmanager::get_instance()->get_translation_for(
                                        "TV_GUI_TASK_INIT_RETRY", folder, seconds),
                                    LoggingLevel::ERROR, guilogging::ERROR);
        if (!frepeat::pause()(pause))
            return false;
        if (attempt()) {
            logger::get_instance()->log("[APP] Tache de synchronisation demarree apres " +
                                            std::to_string(failures) +
                                            " echec(s) taid=" + std::to_string(task_id),
                                        LoggingLevel::INFO, guilogging::NO_GUI);
            return true;
        }
    }
}

std::mutex& start_mutex()
{
    static std::mutex mutex;
    return mutex;
}

namespace {

struct later_tries
{
    std::mutex mutex;
    std::vector<std::thread> threads;
};

later_tries& tries()
{
    static later_tries instance;
    return instance;
}

} // namespace

void retry_later(const std::string& folder, int task_id, std::function<bool()> attempt)
{
    std::lock_guard<std::mutex> lock(tries().mutex);
    tries().threads.emplace_back(
        [folder, task_id, attempt = std::move(attempt)] { until_started(folder, task_id, attempt); });
}

void join_later_tries()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(tries().mutex);
        // The swap empties the list under the lock and the joins run without it, so a retry_later
        // call is not blocked while they wait.
        threads.swap(tries().threads);
    }
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace taskretry
