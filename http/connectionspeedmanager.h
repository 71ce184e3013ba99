#pragma once

#include "http/transferinfo.h"

#include <QMutex>
#include <QObject>
#include <atomic>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <cstdint>
#include <list>
#include <string>
#include <utility>
#include <vector>

// The process-wide register of file transfers: their progress, speed and
// remaining time, the bandwidth limits (applied by making the reporting
// thread sleep) and the global and per-transfer pause.
class ConnectionSpeedManager : public QObject
{
    Q_OBJECT

public:
    using transfer_table = boost::unordered_map<std::string, std::list<TransferInfo>>;
    using local_time = boost::posix_time::ptime;

    static const int SPEED_SAMPLES_DURATION = 3;
    static const int SAMPLES_NUMBER_FOR_ETA = 5;

    static ConnectionSpeedManager* get_instance();
    static void dispose();

    unsigned int create_pending_transfer(int task_id, const std::string& path,
                                         TransferDirection::TransferDirection direction);
    // Kept as the batch form of create_pending_transfer; the engine queues one transfer at a time.
    std::list<unsigned int> create_pending_transfers(
        int task_id, std::list<std::pair<std::string, TransferDirection::TransferDirection>>& transfers);
    unsigned int create_transfer_in_progress(int task_id, const std::string& path, unsigned long size,
                                             TransferDirection::TransferDirection direction);
    unsigned long update_transfer_in_progress(unsigned int id, unsigned long bytes, bool wait_when_paused);
    void mark_transfer_as_done(unsigned int id);
    void mark_transfer_as_failed(unsigned int id);
    void delete_transfer(unsigned int id);
    void delete_transfers(std::list<unsigned int>& ids);
    transfer_table get_tranfers();
    // For the one reader that follows the table (the GUI updater): the paths
    // whose transfers changed since its last call (an empty list for a path
    // the table no longer holds), with the paths in `also` as they stand;
    // with `whole`, the whole table. The changes are forgotten either way.
    transfer_table take_changed_transfers(bool whole, const std::vector<std::string>& also);

    // The transfers of the table, failed ones left out: all and those done,
    // in files and in bytes (sizes count once a transfer has started); done
    // transfers deleted from the table still count.
    struct totals
    {
        std::uint64_t files_done = 0;
        std::uint64_t files = 0;
        std::uint64_t bytes_done = 0;
        std::uint64_t bytes = 0;
    };
    totals get_totals();

    void pause_transfer(unsigned int id);
    void unpause_transfer(unsigned int id);
    void pause_transfers();
    void unpause_transfers();
    bool are_transfers_paused();
    bool is_transfer_paused(unsigned int id);

    // Kept, with get_total_eta, for the totals of all transfers, which no window shows yet.
    double get_total_speed(TransferDirection::TransferDirection direction);
    std::string get_total_eta();

    void set_upload_limit(double limit);
    void set_download_limit(double limit);

    // Kept, with update_presync_data_transfered and stop_presync_data_calculate, for the
    // presync progress; nothing starts a presync count yet, so is_in_presync stays false.
    void set_presync_data_to_transfer(unsigned long upload_total, unsigned long download_total,
                                      const std::list<unsigned int>& task_ids);
    void update_presync_data_transfered(unsigned int task_id, long uploaded, long downloaded);
    bool get_presync_eta(double& eta);
    bool is_in_presync();
    void stop_presync_data_calculate();

    void set_generating_events(bool on);
    bool get_generating_events();
    void savingLocalCache(bool on);
    void savingRemoteCache(bool on);
    bool isSavingLocalCache() const { return saving_local_cache.load(); }
    bool isSavingRemoteCache() const { return saving_remote_cache.load(); }
    void setInitilisationTask(int task);
    int getInitialisationTask() const { return initialisation_task.load(); }
    void setEventGenerationProgression(int percent) { event_generation_progression.store(percent); }
    int getEventGenerationProgression() const { return event_generation_progression.load(); }

    // Sleeps while the direction's rate over the current window exceeds the
    // limit; the caller holds that direction's limit mutex.
    static unsigned long check_speed_limit(std::uint64_t& window_bytes, const std::uint64_t& bytes,
                                           double limit, local_time& window_start);

signals:
    void initProgressed();
    void pauseToggled(bool paused);

private:
    ConnectionSpeedManager();
    ~ConnectionSpeedManager() override = default;

    // Callers hold transfers_mutex.
    void setPause(bool value);
    void changed(const std::string& key) { changed_keys.insert(key); }
    TransferInfo* find(unsigned int id);
    // The running totals follow each change of a transfer held: its share is
    // taken out before the change and put back after, so that a status pass
    // reads them without a walk over every transfer of a large sync.
    void uncount(const TransferInfo& info) { share(info, false); }
    void count(const TransferInfo& info) { share(info, true); }
    void share(const TransferInfo& info, bool in);
    double pget_total_speed(TransferDirection::TransferDirection direction);
    void pupdate_presync_data_transfered(unsigned int task_id, long uploaded, long downloaded);

    static std::atomic<ConnectionSpeedManager*> instance;
    // Mirror of `paused` read by the throttle without the table mutex, so a
    // pause is not held back by a throttling sleep.
    static std::atomic<bool> pause_requested;

    // Where a transfer id's entry lies in the table; the table's nodes and
    // list entries stay in place until they are deleted.
    struct placement
    {
        transfer_table::value_type* entry;
        std::list<TransferInfo>::iterator info;
    };

    QMutex transfers_mutex;
    transfer_table transfers;
    // Each transfer id's entry: a first synchronisation registers every file
    // at once and reports progress by id.
    boost::unordered_map<unsigned int, placement> placements;
    // The table's keys changed since the follower's last look: a refresh
    // reads them rather than a copy of every transfer of a large sync.
    boost::unordered_set<std::string> changed_keys;
    unsigned int next_transfer_id = 0;
    bool paused = false;
    // The totals of the transfers held, and of the done ones deleted since
    // (the GUI updater deletes them).
    totals held_totals;
    totals deleted_totals;

    QMutex download_limit_mutex;
    double download_limit = 0;
    std::uint64_t download_window_bytes = 0;
    local_time download_window_start;

    QMutex upload_limit_mutex;
    double upload_limit = 0;
    std::uint64_t upload_window_bytes = 0;
    local_time upload_window_start;

    QMutex presync_mutex;
    std::uint64_t presync_uploaded = 0;
    std::uint64_t presync_downloaded = 0;
    std::uint64_t presync_upload_total = 0;
    std::uint64_t presync_download_total = 0;
    std::list<unsigned int> presync_tasks;
    bool in_presync = false;
    local_time presync_sample_start;
    std::uint64_t presync_sample_uploaded = 0;
    std::uint64_t presync_sample_downloaded = 0;
    std::vector<double> upload_speed_samples;
    std::vector<double> download_speed_samples;
    bool generating_events = false;

    std::atomic<int> initialisation_task{0};
    std::atomic<int> event_generation_progression{0};
    std::atomic<bool> saving_local_cache{false};
    std::atomic<bool> saving_remote_cache{false};
};
