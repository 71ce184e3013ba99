#pragma once

#include "api/serverconfig.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/function.hpp>

class apifunctions;
class userconfig;
struct syncjob;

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

private:
    applicationinitialisation() = default;

    mutable std::mutex mutex_;
    std::shared_ptr<const serverconfig> server_config_;
};
