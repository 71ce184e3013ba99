#pragma once

#include "api/serverconfig.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/function.hpp>

class apifunctions;
class userconfig;
struct syncjob;
class FolderInfoCustom;

// The process-wide start-up object. The engine, the executor and the
// transfers only read what start-up learnt from the platform (its public
// configuration); the start-up code fills it in.
class applicationinitialisation
{
public:
    static applicationinitialisation* getInstance();

    // The platform's public configuration read at start-up; null before.
    std::shared_ptr<const serverconfig> getServerConfig() const;
    void setServerConfig(std::shared_ptr<const serverconfig> config);

    // Start-up sequence (defined in app/startup, which links the layers above).
    // Start flags of this process, written on the main thread before the
    // start-up thread exists.
    static bool _isSUMode;
    static bool _hasDisplayWizard;
    static bool _isLaunchAsService;
    static std::string _platform_version;

    using after_attempt = boost::function<void(bool)>;

    void init_singletons();
    void dispose_singletons();
    std::string getDeletedFilePath() const;

    // True when the engine runs; on false, show_error is false when the user
    // was already told why.
    bool initialise(bool& show_error);
    static void init_logs(const userconfig* config);
    void init_transfer_speed(const userconfig& config);
    void init_overlays(const userconfig& config);
    void init_lan_sync(const userconfig& config);
    bool init_connection(const userconfig& config, apifunctions& api);
    bool init_server_config(const apifunctions& api, after_attempt* callback);
    void init_configuration_updater();
    void activate_overlays(bool helper_on);
    void init_tcp_server(const std::vector<syncjob>& tasks);
    void register_tasks_overlays(const std::vector<syncjob>& tasks, bool helper_on);
    bool firstStartOrUpdate(std::vector<syncjob> tasks);
    void init_crons();
    bool init_task(const syncjob& task, const apifunctions& api, const std::string& account_id,
                   bool secure_compare);

    // Stops and joins every thread the start-up started (exit).
    void stop_started_threads();

    // Task start, first synchronisation, resume and stop (app/startup).
    using event_record = std::pair<unsigned long long, std::vector<std::pair<unsigned long long, bool>>>;
    bool start_task(syncjob task, const apifunctions& api, const std::string& account_id,
                    bool secure_compare);
    bool startFilewatcher(syncjob& task);
    bool getEventId_old(const syncjob& task, event_record& record);
    bool initializeCache(const syncjob& task, event_record& record, FolderInfoCustom*& local_cache,
                         FolderInfoCustom*& remote_cache);
    FolderInfoCustom* get_distant_folder_infos(const syncjob& task, const apifunctions& api);
    bool startFirstSync(const syncjob& task, FolderInfoCustom* local_cache, FolderInfoCustom* remote_cache,
                        FolderInfoCustom* local_disk, FolderInfoCustom* remote, const apifunctions& api,
                        const std::string& account_id);
    bool startSync(int task_id, const apifunctions& api, FolderInfoCustom* local_disk, const syncjob& task,
                   FolderInfoCustom* local_cache, FolderInfoCustom* remote_cache, FolderInfoCustom* remote,
                   bool secure_compare, std::string account_id, bool caches_comparable);
    void stop_task_synchronization(int task_id, const std::string& folder, bool remove);
    void start_presync_new();
    bool getEventId(const syncjob& task, std::vector<long long>& rows);
    void init_langs();
    // Above this many local deletions found at resume, the task's caches are
    // taken for corrupt and the task is synchronised again from scratch.
    static constexpr std::size_t DELETION_GUARD = 1000;

private:
    applicationinitialisation() = default;

    mutable std::mutex mutex_;
    std::shared_ptr<const serverconfig> server_config_;
    // Report of local elements removed by the last first synchronisation.
    std::string deleted_file_path_;
};
