#pragma once

#include "MiscClasses/serviceslot.h"
#include "MiscClasses/syncjob.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the start-up check needs of the sync tree layer. That layer installs
// its implementation at start-up; until then no folder is protected.
class folder_protection
{
public:
    virtual ~folder_protection() = default;
    virtual bool lock(const std::string& path) = 0;
    virtual bool unlock(const std::string& path) = 0;
};

// Where the program keeps its files. Every location is computed on each
// call; our own folders are created on demand with mode 0700.
class filesystem
{
public:
    filesystem() = default;
    ~filesystem() = default;

    static std::string get_application_base_directory();
    static std::string get_config_directory();
    static std::string get_default_log_file_location();
    static QString getLogFilePath();
    // Kept for the debug log's place; nothing writes a debug log today.
    static QString getDebugLogFilePath();
    static std::string get_config_file_location();
    static std::string get_folders_cache_db_location();
    static std::string get_states_cache_db_location();
    static std::string get_tcp_srv_info_location();
    static std::string get_states_info_location();
    static std::string get_refresher_info_location();
    static std::string get_updates_directory();
    static std::string get_crash_dump_directory(bool create);
    // Kept for the system's crash reports folder; nothing calls it today.
    static std::string get_diagnostic_reports_folder();
    static std::string get_downloads_tmp_folder();
    static std::string get_uploads_tmp_folder();
    static std::string get_reports_folder();
    static QString getProfilePicturePath();
    // Kept for the default sync folder; nothing calls it today.
    static std::string get_default_sync_directory(bool create);

    static bool check_task_directories(std::vector<syncjob>& jobs, bool erase_missing);
    static void flushTempFiles();
    static void deleteAllTempFiles();

    static bool customize_sync_dir_icon(const std::string& folder);
    static bool remove_sync_dir_icon(const std::string& folder);
    static bool create_shortcut_for_sync_dir(const std::string& folder, std::string& name);
    static bool create_shortcut_for_sync_dir(const std::string& folder);
    static bool remove_shortcut_of_sync_dir(const std::string& folder);
    // Kept for repairing the sync folders' shortcuts; it does nothing on Linux, so nothing calls it.
    static void fix_sync_dir_shortcuts();

    // Seam to the sync tree layer (empty: no folder is protected).
    static serviceslot<folder_protection>& folder_protection_slot();
    // The clock of flushTempFiles (tests move it).
    static void set_clock(std::function<QDateTime()> clock);
};
