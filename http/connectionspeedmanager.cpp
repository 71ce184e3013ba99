/*
 * Keeps a table of file transfers, grouped by normalized path, and holds back the threads that
 * report bytes while a pause or a speed limit applies. A transfer is made pending or running,
 * reports through update_transfer_in_progress, and is then marked done or failed, or deleted.
 * Changes to what a transfer adds to the totals are bracketed by uncount and count, so reading the
 * totals needs no walk through the table. A second set of counters follows the presync tasks and
 * yields their remaining time. Where transfers_mutex and presync_mutex are held together,
 * transfers_mutex is taken first.
 */
#include "http/connectionspeedmanager.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/tolvaneexception.h"

#include <QMutexLocker>
#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <thread>

namespace {

using boost::posix_time::ptime;

ptime now()
{
    return boost::posix_time::microsec_clock::local_time();
}

void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::mutex& instance_mutex()
{
    static std::mutex m;
    return m;
}

} // namespace

std::atomic<ConnectionSpeedManager*> ConnectionSpeedManager::instance{nullptr};
std::atomic<bool> ConnectionSpeedManager::pause_requested{false};

// The first look takes no lock; the second, under the mutex, keeps two threads from both creating
// a manager.
ConnectionSpeedManager* ConnectionSpeedManager::get_instance()
{
    ConnectionSpeedManager* current = instance.load();
    if (current)
        return current;
    std::lock_guard<std::mutex> lock(instance_mutex());
    if (!instance.load())
        instance.store(new ConnectionSpeedManager());
    return instance.load();
}

// A later get_instance makes a fresh manager, so pointers obtained before this call must no longer
// be used.
void ConnectionSpeedManager::dispose()
{
    std::lock_guard<std::mutex> lock(instance_mutex());
    delete instance.exchange(nullptr);
}

ConnectionSpeedManager::ConnectionSpeedManager()
    : QObject(nullptr), download_window_start(now()), upload_window_start(now())
{
    // A new manager starts unpaused, and so does the mirror of its pause.
    pause_requested.store(false);
    emit initProgressed();
}

// Call with transfers_mutex held; the pointer is good only until the transfer is deleted, so it
// must not be used after the lock is released.
TransferInfo* ConnectionSpeedManager::find(unsigned int id)
{
    const auto placed = placements.find(id);
    return placed == placements.end() ? nullptr : &*placed->second.info;
}

// Adds a transfer to the held totals or takes it out; failed ones count for nothing. Progress is
// capped at the size, and a done transfer counts in full: with size 100, a running one that
// reported 130 gives 100, and so does a done one that reported 40.
void ConnectionSpeedManager::share(const TransferInfo& info, bool in)
{
    if (info.state == TransferInfo::FAILED)
        return;
    const bool done = info.state == TransferInfo::DONE;
    const std::uint64_t bytes_done = done ? info.size : std::min(info.done, info.size);
    // Taking out what was put in: unsigned wrap-around cancels exactly.
    const auto apply = [in](std::uint64_t& sum, std::uint64_t value) {
        sum = in ? sum + value : sum - value;
    };
    apply(held_totals.files, 1);
    apply(held_totals.files_done, done ? 1 : 0);
    apply(held_totals.bytes, info.size);
    apply(held_totals.bytes_done, bytes_done);
}

unsigned int ConnectionSpeedManager::create_pending_transfer(int task_id, const std::string& path,
                                                             TransferDirection::TransferDirection direction)
{
    std::string key = genericfilesystem::make_normalized_path(path);
    QMutexLocker lock(&transfers_mutex);
    const unsigned int id = next_transfer_id++;
    transfer_table::value_type& entry = *transfers.try_emplace(std::move(key)).first;
    entry.second.emplace_back(id, task_id, path, direction);
    // The placement points at the table entry and the list node, so later calls reach a transfer
    // by id without normalizing its path or searching. It must be erased together with the
    // transfer.
    placements.emplace(id, placement{&entry, std::prev(entry.second.end())});
    count(entry.second.back());
    changed(entry.first);
    return id;
}

// Ids come back in the order of the list. The lock is taken anew for each item, so ids given to
// other threads may fall between them.
std::list<unsigned int> ConnectionSpeedManager::create_pending_transfers(
    int task_id, std::list<std::pair<std::string, TransferDirection::TransferDirection>>& list)
{
    std::list<unsigned int> ids;
    for (const auto& item : list)
        ids.push_back(create_pending_transfer(task_id, item.first, item.second));
    return ids;
}

unsigned int
ConnectionSpeedManager::create_transfer_in_progress(int task_id, const std::string& path, unsigned long size,
                                                    TransferDirection::TransferDirection direction)
{
    std::string key = genericfilesystem::make_normalized_path(path);
    QMutexLocker lock(&transfers_mutex);
    transfer_table::value_type& entry = *transfers.try_emplace(std::move(key)).first;
    std::list<TransferInfo>& list = entry.second;
    auto used = std::find_if(list.begin(), list.end(), [&](const TransferInfo& info) {
        return info.state == TransferInfo::PENDING && info.direction == direction;
    });
    // A pending entry of the same path and direction becomes the running
    // transfer and keeps its id; only without one is an entry made.
    if (used == list.end()) {
        used = list.emplace(list.end(), next_transfer_id++, task_id, path, direction);
        placements.emplace(used->id, placement{&entry, used});
    } else {
        // The entry was counted when it was made pending, so its old share comes out before the
        // size changes; otherwise the totals would keep both.
        uncount(*used);
    }
    used->make_transfer_in_progress(now(), size);
    // A transfer that starts during a global pause is paused at once, so unpause_transfers finds
    // it and sets it running with the others.
    if (paused)
        used->state = TransferInfo::PAUSED;
    count(*used);
    changed(entry.first);
    return used->id;
}

// Records a report of bytes, then applies the pause and the speed limit. A waiting caller sleeps
// through a pause before its bytes are recorded, and the report is then tried again from the top,
// so they count once. A caller that does not wait has its bytes recorded even during a pause and
// then gets an exception. Waiting and throttling happen after transfers_mutex is released, so
// other transfers can go on and the pause can be lifted.
unsigned long ConnectionSpeedManager::update_transfer_in_progress(unsigned int id, unsigned long bytes,
                                                                  bool wait_when_paused)
{
    bool global_pause = false;
    bool transfer_paused = false;
    bool recorded = false;
    int direction = TransferDirection::DOWNLOAD;
    {
        QMutexLocker lock(&transfers_mutex);
        global_pause = paused;
        // Under a global pause a waiting caller skips the lookup; the id is checked on the retry,
        // when the transfer may have been deleted.
        if (!(global_pause && wait_when_paused)) {
            TransferInfo* info = find(id);
            if (!info)
                return 0;
            transfer_paused = info->state == TransferInfo::PAUSED;
            direction = info->direction;
            if ((info->state == TransferInfo::IN_PROGRESS && !global_pause) ||
                (!wait_when_paused && (global_pause || transfer_paused))) {
                const ptime current = now();
                uncount(*info);
                info->done += bytes;
                count(*info);
                info->sample_bytes += bytes;
                info->last_progress = current;
                // Takes presync_mutex while transfers_mutex is held, the same order as in
                // get_presync_eta; the reverse order elsewhere could deadlock.
                if (info->direction == TransferDirection::UPLOAD)
                    pupdate_presync_data_transfered(static_cast<unsigned int>(info->task_id),
                                                    static_cast<long>(bytes), 0);
                else
                    pupdate_presync_data_transfered(static_cast<unsigned int>(info->task_id), 0,
                                                    static_cast<long>(bytes));
                // Speed is sampled at most once a second, over the real time passed: 500000 bytes
                // in 2000 ms give 250000 bytes per second. Shorter spans keep adding to
                // sample_bytes.
                const long long elapsed = (current - info->last_sample).total_milliseconds();
                if (elapsed >= 1000) {
                    info->add_speed(static_cast<double>(info->sample_bytes) / (elapsed / 1000.0));
                    info->last_sample = current;
                    info->sample_bytes = 0;
                }
                recorded = true;
            }
        }
    }
    if (!wait_when_paused && (global_pause || transfer_paused))
        throw tolvaneexception(14, "", "apifunctions::update_transfer_in_progress()");
    if (global_pause) {
        while (are_transfers_paused())
            sleep_ms(800);
        return update_transfer_in_progress(id, bytes, wait_when_paused);
    }
    // The wait also ends when the transfer is deleted, because an unknown id does not count as
    // paused; the retry then returns 0.
    if (transfer_paused) {
        while (is_transfer_paused(id))
            sleep_ms(800);
        return update_transfer_in_progress(id, bytes, wait_when_paused);
    }
    // A transfer that was not running, such as a pending or failed one, recorded nothing and so
    // must not use up the speed limit.
    if (!wait_when_paused || !recorded)
        return 500;
    if (direction == TransferDirection::DOWNLOAD) {
        QMutexLocker lock(&download_limit_mutex);
        return check_speed_limit(download_window_bytes, bytes, download_limit, download_window_start);
    }
    QMutexLocker lock(&upload_limit_mutex);
    return check_speed_limit(upload_window_bytes, bytes, upload_limit, upload_window_start);
}

// Delays the caller until the average speed since the window began is within the limit. The window
// is shared by the transfers of one direction, so the limit applies to their sum. The caller holds
// that direction's mutex throughout, sleeps included, so window_bytes cannot change during the
// wait.
unsigned long ConnectionSpeedManager::check_speed_limit(std::uint64_t& window_bytes,
                                                        const std::uint64_t& bytes, double limit,
                                                        local_time& window_start)
{
    window_bytes += bytes;
    if (limit == 0)
        return 500;
    // Less than one second's allowance has been used in this window, so there is nothing to wait
    // for yet.
    if (limit >= static_cast<double>(window_bytes))
        return 0;
    const ptime start = window_start;
    const ptime current = now();
    const long long elapsed = (current - start).total_milliseconds();
    // Restarting the window drops its bytes, those of this report included, and the test below
    // then returns without a wait.
    if (elapsed >= SPEED_SAMPLES_DURATION * 1000LL) {
        window_start = current;
        window_bytes = 0;
    }
    // With no time passed the speed counts as infinite, which avoids a division by zero and makes
    // the caller wait.
    auto rate_since = [&](long long ms) {
        return ms <= 0 ? std::numeric_limits<double>::infinity()
                       : static_cast<double>(window_bytes) / (ms / 1000.0);
    };
    // With a limit of 1000 and 3000 bytes reported 200 ms into the window, the speed is 15000, so
    // the loop sleeps in 20 ms steps until about 3000 ms have passed since the start.
    if (window_bytes == 0 || rate_since(elapsed) <= limit)
        return 0;
    // A pause ends the wait at once: the next report then waits for the pause to end.
    do {
        sleep_ms(20);
    } while (!pause_requested.load() && rate_since((now() - start).total_milliseconds()) > limit);
    return 0;
}

// The share is taken out under the old state and put back under the new one, which then counts the
// full size whatever was reported. An unknown id is ignored.
void ConnectionSpeedManager::mark_transfer_as_done(unsigned int id)
{
    QMutexLocker lock(&transfers_mutex);
    const auto placed = placements.find(id);
    if (placed == placements.end())
        return;
    uncount(*placed->second.info);
    placed->second.info->state = TransferInfo::DONE;
    count(*placed->second.info);
    changed(placed->second.entry->first);
}

void ConnectionSpeedManager::mark_transfer_as_failed(unsigned int id)
{
    QMutexLocker lock(&transfers_mutex);
    const auto placed = placements.find(id);
    if (placed == placements.end())
        return;
    TransferInfo* info = &*placed->second.info;
    // Must come before the state changes: share skips failed transfers, so afterwards the old
    // share could no longer be taken out. For the same reason no count follows.
    uncount(*info);
    info->state = TransferInfo::FAILED;
    changed(placed->second.entry->first);
    // The bytes of a failed transfer no longer count as presync progress: after 700 reported
    // bytes, -700 is passed on.
    const long taken_back = -static_cast<long>(info->done);
    if (info->direction == TransferDirection::UPLOAD)
        pupdate_presync_data_transfered(static_cast<unsigned int>(info->task_id), taken_back, 0);
    else
        pupdate_presync_data_transfered(static_cast<unsigned int>(info->task_id), 0, taken_back);
}

// Removes a transfer while keeping finished work in the totals: a done one moves its share to
// deleted_totals, so get_totals gives the same sums before and after. A transfer in another state
// simply leaves the totals.
void ConnectionSpeedManager::delete_transfer(unsigned int id)
{
    QMutexLocker lock(&transfers_mutex);
    const auto placed = placements.find(id);
    if (placed == placements.end())
        return;
    // Copied because erasing the placement destroys the original, while its pointer and iterator
    // are still needed below.
    const placement at = placed->second;
    placements.erase(placed);
    uncount(*at.info);
    if (at.info->state == TransferInfo::DONE) {
        ++deleted_totals.files;
        ++deleted_totals.files_done;
        deleted_totals.bytes += at.info->size;
        deleted_totals.bytes_done += at.info->size;
    }
    at.entry->second.erase(at.info);
    // The key is noted before the entry may be erased, since it lives inside that entry.
    changed(at.entry->first);
    if (at.entry->second.empty())
        transfers.erase(transfers.find(at.entry->first));
}

void ConnectionSpeedManager::delete_transfers(std::list<unsigned int>& ids)
{
    for (unsigned int id : ids)
        delete_transfer(id);
}

ConnectionSpeedManager::transfer_table ConnectionSpeedManager::get_tranfers()
{
    QMutexLocker lock(&transfers_mutex);
    return transfers;
}

// Returns the entries that changed since the last call, plus those asked for in `also`, and starts
// a new round of changes. Copying and clearing happen under one lock, so a change made meanwhile
// falls into the next call. With `whole` the entire table is returned.
ConnectionSpeedManager::transfer_table
ConnectionSpeedManager::take_changed_transfers(bool whole, const std::vector<std::string>& also)
{
    QMutexLocker lock(&transfers_mutex);
    if (whole) {
        changed_keys.clear();
        return transfers;
    }
    transfer_table taken;
    // Sized once: the map keeps no hashes, so each growth would hash every key again.
    taken.reserve(changed_keys.size() + also.size());
    // A key named twice is copied once. A key no longer in the table stays in the result with an
    // empty list, which tells the caller that its transfers are gone.
    const auto take = [&](const std::string& key) {
        const auto placed = taken.try_emplace(key);
        if (!placed.second)
            return;
        const auto held = transfers.find(key);
        if (held != transfers.end())
            placed.first->second = held->second;
    };
    for (const std::string& key : changed_keys)
        take(key);
    for (const std::string& key : also)
        take(key);
    changed_keys.clear();
    return taken;
}

ConnectionSpeedManager::totals ConnectionSpeedManager::get_totals()
{
    QMutexLocker lock(&transfers_mutex);
    totals sum = held_totals;
    sum.files += deleted_totals.files;
    sum.files_done += deleted_totals.files_done;
    sum.bytes += deleted_totals.bytes;
    sum.bytes_done += deleted_totals.bytes_done;
    return sum;
}

// Only a running transfer can be paused. The totals need no update, because share treats running
// and paused alike.
void ConnectionSpeedManager::pause_transfer(unsigned int id)
{
    QMutexLocker lock(&transfers_mutex);
    const auto placed = placements.find(id);
    if (placed != placements.end() && placed->second.info->state == TransferInfo::IN_PROGRESS) {
        placed->second.info->state = TransferInfo::PAUSED;
        changed(placed->second.entry->first);
    }
}

void ConnectionSpeedManager::unpause_transfer(unsigned int id)
{
    QMutexLocker lock(&transfers_mutex);
    const auto placed = placements.find(id);
    if (placed != placements.end() && placed->second.info->state == TransferInfo::PAUSED) {
        placed->second.info->state = TransferInfo::IN_PROGRESS;
        changed(placed->second.entry->first);
        // Resuming one transfer also lifts the global pause; otherwise its next report would still
        // be held back. Other paused transfers keep their state.
        setPause(false);
    }
}

// Pending transfers are left as they are; create_transfer_in_progress pauses them if they start
// while the pause lasts.
void ConnectionSpeedManager::pause_transfers()
{
    QMutexLocker lock(&transfers_mutex);
    setPause(true);
    for (auto& entry : transfers)
        for (TransferInfo& info : entry.second)
            if (info.state == TransferInfo::IN_PROGRESS) {
                info.state = TransferInfo::PAUSED;
                changed(entry.first);
            }
}

// Resumes every paused transfer, including those paused one by one through pause_transfer.
void ConnectionSpeedManager::unpause_transfers()
{
    QMutexLocker lock(&transfers_mutex);
    setPause(false);
    for (auto& entry : transfers)
        for (TransferInfo& info : entry.second)
            if (info.state == TransferInfo::PAUSED) {
                info.state = TransferInfo::IN_PROGRESS;
                changed(entry.first);
            }
}

// Call with transfers_mutex held. The signal is emitted only when the value changes, and before
// the flags are set, so a directly connected slot runs under that lock. Setting pause_requested
// also ends a wait in check_speed_limit.
void ConnectionSpeedManager::setPause(bool value)
{
    if (value != paused)
        emit pauseToggled(value);
    paused = value;
    pause_requested.store(value);
}

bool ConnectionSpeedManager::are_transfers_paused()
{
    // Asked by every transfer as it ends: the mirror, set with `paused`
    // under the table's lock, spares them that lock.
    return pause_requested.load();
}

bool ConnectionSpeedManager::is_transfer_paused(unsigned int id)
{
    QMutexLocker lock(&transfers_mutex);
    const TransferInfo* info = find(id);
    return info && info->state == TransferInfo::PAUSED;
}

double ConnectionSpeedManager::get_total_speed(TransferDirection::TransferDirection direction)
{
    QMutexLocker lock(&transfers_mutex);
    return pget_total_speed(direction);
}

// Call with transfers_mutex held; paused, pending and ended transfers add no speed.
double ConnectionSpeedManager::pget_total_speed(TransferDirection::TransferDirection direction)
{
    double total = 0;
    for (const auto& entry : transfers)
        for (const TransferInfo& info : entry.second)
            if (info.direction == direction && info.state == TransferInfo::IN_PROGRESS)
                total += info.get_speed();
    return total;
}

// Transfers run side by side, so the longest remaining time stands for all. The text is empty as
// soon as one running transfer has reported nothing, since no estimate is possible, and "-" when
// no running transfer has bytes left.
std::string ConnectionSpeedManager::get_total_eta()
{
    QMutexLocker lock(&transfers_mutex);
    bool any = false;
    double largest = 0;
    for (const auto& entry : transfers) {
        for (const TransferInfo& info : entry.second) {
            if (info.state != TransferInfo::IN_PROGRESS)
                continue;
            if (info.done == 0)
                return "";
            if (info.done != info.size) {
                any = true;
                largest = std::max(largest, info.get_eta());
            }
        }
    }
    if (!any)
        return "-";
    return conversions::time_double_to_string(largest);
}

// Zero switches the limit off. A new value applies from the next report, because check_speed_limit
// is handed the limit when it starts.
void ConnectionSpeedManager::set_upload_limit(double limit)
{
    QMutexLocker lock(&upload_limit_mutex);
    upload_limit = limit;
}

void ConnectionSpeedManager::set_download_limit(double limit)
{
    QMutexLocker lock(&download_limit_mutex);
    download_limit = limit;
}

void ConnectionSpeedManager::set_presync_data_to_transfer(unsigned long upload_total,
                                                          unsigned long download_total,
                                                          const std::list<unsigned int>& task_ids)
{
    QMutexLocker lock(&presync_mutex);
    presync_upload_total = upload_total;
    presync_download_total = download_total;
    presync_uploaded = 0;
    presync_downloaded = 0;
    in_presync = true;
    presync_tasks = task_ids;
    // A default ptime is not a date, which marks that no report has arrived yet; the first one
    // starts the sampling clock.
    presync_sample_start = ptime();
    presync_sample_uploaded = 0;
    presync_sample_downloaded = 0;
}

void ConnectionSpeedManager::update_presync_data_transfered(unsigned int task_id, long uploaded,
                                                            long downloaded)
{
    pupdate_presync_data_transfered(task_id, uploaded, downloaded);
}

// Adds reported bytes, or takes them back when negative, for tasks of the running presync; others
// are ignored. It locks presync_mutex itself, so callers must not already hold it.
void ConnectionSpeedManager::pupdate_presync_data_transfered(unsigned int task_id, long uploaded,
                                                             long downloaded)
{
    QMutexLocker lock(&presync_mutex);
    if (!in_presync || std::find(presync_tasks.begin(), presync_tasks.end(), task_id) == presync_tasks.end())
        return;
    const ptime current = now();
    if (presync_sample_start.is_not_a_date_time()) {
        presync_sample_start = current;
    } else {
        const long long elapsed = (current - presync_sample_start).total_milliseconds();
        // Both directions are sampled together, so the two lists grow in step, and the oldest
        // sample goes once there are more than SAMPLES_NUMBER_FOR_ETA. The bytes of the current
        // report are added further down and so belong to the new sample.
        if (elapsed >= SPEED_SAMPLES_DURATION * 1000LL) {
            const double seconds = elapsed / 1000.0;
            upload_speed_samples.push_back(presync_sample_uploaded / seconds);
            download_speed_samples.push_back(presync_sample_downloaded / seconds);
            if (upload_speed_samples.size() > static_cast<std::size_t>(SAMPLES_NUMBER_FOR_ETA))
                upload_speed_samples.erase(upload_speed_samples.begin());
            if (download_speed_samples.size() > static_cast<std::size_t>(SAMPLES_NUMBER_FOR_ETA))
                download_speed_samples.erase(download_speed_samples.begin());
            presync_sample_start = current;
            presync_sample_uploaded = 0;
            presync_sample_downloaded = 0;
        }
    }
    // Stops at zero instead of wrapping: a counter of 300 becomes 100 with -200 and 0 with -500.
    // This matters for the sample counters, which may have restarted since the bytes being taken
    // back were added.
    auto add = [](std::uint64_t& counter, long value) {
        if (value < 0 && static_cast<std::uint64_t>(-value) > counter)
            counter = 0;
        else
            counter += value;
    };
    add(presync_uploaded, uploaded);
    add(presync_sample_uploaded, uploaded);
    add(presync_downloaded, downloaded);
    add(presync_sample_downloaded, downloaded);
}

// Returns false when there is nothing to estimate: no presync, no data, all data moved, or more
// moved than announced. True with an infinite eta means that work remains but its time is unknown.
bool ConnectionSpeedManager::get_presync_eta(double& eta)
{
    // Needed for `paused`, which belongs to the table's lock, and taken first to keep the lock
    // order.
    QMutexLocker transfers_lock(&transfers_mutex);
    QMutexLocker lock(&presync_mutex);
    if (!in_presync)
        return false;
    if ((presync_upload_total == 0 && presync_download_total == 0) ||
        presync_uploaded > presync_upload_total || presync_downloaded > presync_download_total ||
        (presync_uploaded == presync_upload_total && presync_downloaded == presync_download_total))
        return false;
    const double infinity = std::numeric_limits<double>::infinity();
    // Reports renew the sample start about once per period, so a start two periods old means that
    // the data has stopped flowing.
    if (upload_speed_samples.empty() || download_speed_samples.empty() || paused ||
        presync_sample_start.is_not_a_date_time() ||
        (now() - presync_sample_start).total_milliseconds() >= 2LL * SPEED_SAMPLES_DURATION * 1000) {
        eta = infinity;
        return true;
    }
    double upload_speed = 0;
    for (double v : upload_speed_samples)
        upload_speed += v;
    upload_speed /= upload_speed_samples.size();
    // Later download samples weigh more: 10, 20 and 30 give (10 + 40 + 90) / 6, about 23.3, where
    // a plain mean gives 20. Uploads use the plain mean.
    double weighted = 0, weights = 0;
    for (std::size_t i = 0; i < download_speed_samples.size(); ++i) {
        weighted += (i + 1) * download_speed_samples[i];
        weights += i + 1;
    }
    const double download_speed = weighted / weights;
    if (upload_speed == 0 && download_speed == 0) {
        eta = infinity;
        return true;
    }
    const std::uint64_t download_left = presync_download_total - presync_downloaded;
    const std::uint64_t upload_left = presync_upload_total - presync_uploaded;
    // Infinity here means no estimate for this direction, also when it has nothing left to move;
    // the choice below then relies on the other direction.
    const double download_time = (download_left != 0 && presync_downloaded != 0 && download_speed != 0)
                                     ? download_left / download_speed
                                     : infinity;
    const double upload_time = (upload_left != 0 && presync_uploaded != 0 && upload_speed != 0)
                                   ? upload_left / upload_speed
                                   : infinity;
    // Both directions run at once, so the slower one decides: 40 and 25 seconds give 40.
    if (download_time != infinity && upload_time != infinity)
        eta = std::max(download_time, upload_time);
    else if (download_time != infinity)
        eta = download_time;
    else
        eta = upload_time;
    return true;
}

bool ConnectionSpeedManager::is_in_presync()
{
    QMutexLocker lock(&presync_mutex);
    return in_presync;
}

void ConnectionSpeedManager::stop_presync_data_calculate()
{
    QMutexLocker lock(&presync_mutex);
    in_presync = false;
}

void ConnectionSpeedManager::set_generating_events(bool on)
{
    QMutexLocker lock(&presync_mutex);
    generating_events = on;
}

bool ConnectionSpeedManager::get_generating_events()
{
    QMutexLocker lock(&presync_mutex);
    return generating_events;
}

// The flag is stored before the signal, so a slot that reads it sees the new value; the two
// setters below keep the same order.
void ConnectionSpeedManager::savingLocalCache(bool on)
{
    saving_local_cache.store(on);
    emit initProgressed();
}

void ConnectionSpeedManager::savingRemoteCache(bool on)
{
    saving_remote_cache.store(on);
    emit initProgressed();
}

void ConnectionSpeedManager::setInitilisationTask(int task)
{
    initialisation_task.store(task);
    emit initProgressed();
}
