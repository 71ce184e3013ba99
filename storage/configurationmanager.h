#pragma once

#include "MiscClasses/syncjob.h"
#include "model/RemoteEventEntity.h"
#include "storage/eventnumbertable.h"
#include "storage/userconfig.h"

#include <QList>
#include <QMutex>
#include <atomic>
#include <memory>
#include <string>
#include <utility>

// Owner of the user configuration: holds one record loaded from config.db,
// hands out copies, lets setters change it and writes it back on request.
// Adding and removing tasks also deals with what a task leaves outside the
// database (folder icon, sidebar entry, overlay helper, rights, caches).
// Lock order: operationMutex, then fieldMutex, then the facade's file mutexes.
class configurationmanager
{
public:
    static configurationmanager* get_instance();
    static void dispose();

    void load_config_file();
    void pload_config_file();
    bool save_config_file();
    bool psave_config_file();
    bool is_default_configuration() const;
    userconfig get_config();
    // The user name alone, for callers that need nothing else of the record.
    std::string get_username();

    void set_main_settings(std::string const& apiHost, unsigned int port, bool useSsl,
                           std::string const& accountid, std::string const& username,
                           std::string const& access_token, std::string const& refresh_token,
                           bool logToConsole, std::string const& logFile, std::string const& unused,
                           userconfig::ProxyConfig const& proxy, bool isConfigLocked, bool rightsenabled);
    void setAccessToken(std::string const& token);
    void setRefreshToken(std::string const& token);
    void setUsername(std::string const& username);
    void set_accountId(std::string const& accountid);
    void set_proxy(userconfig::ProxyConfig const& proxy);
    void set_lan_sync(userconfig::LanConfig const& lan);
    void change_speed_limits(bool limitUpload, double maxUpload, bool limitDownload, double maxDownload);
    void set_launch_at_startup(bool value);
    void set_transfers_notifications(bool value);
    void set_locks_notifications(bool value);
    void set_config_locked(bool value);
    void set_rightsEnabled(bool value);
    void set_accept_reports(bool value);
    void set_bc_trash(bool value);
    void set_os_trash(bool value);
    void set_auto_lock(bool value);
    void set_helper(bool enabled, bool apply);
    void set_filewatcher_type(int taskId, filewatchertype::filewatchertype type);

    int add_task(std::string const& localFolder, long long remoteFolderId, syncmode::syncmode mode,
                 brinx::override_mode::override_mode overrideMode);
    bool delete_task(int taskId);
    bool pdelete_task(int taskId);
    void reset_config();

    QList<RemoteEventEntity> getLastEventsNumbers(int taskId);
    // The task's resume point and backlog; null when the rows cannot be read.
    std::unique_ptr<std::pair<unsigned long long, eventnumberlist>> get_last_events_numbers(int taskId);
    bool delete_events_numbers(int taskId);

private:
    configurationmanager();
    ~configurationmanager() = default;

    static configurationmanager* me;

    QMutex operationMutex;
    QMutex fieldMutex;
    // Read without a lock by the start-up while a load may set it.
    std::atomic<bool> isDefault{false};
    std::unique_ptr<userconfig> config;
    std::string configPath;
};

// Maintenance of the whole configuration, run from the settings dialog.
class userconfigmaintenance
{
public:
    // Wipes the configuration folder and restarts the program.
    static void reset();
    // Forces a new first synchronisation of every task and restarts.
    static void repair();
    // Quits the event loop and starts the restart script next to the executable.
    static void restartApp();
    // The restart script: "reboot.sh" in the folder of /proc/self/exe.
    static std::string restart_script_path();
};
