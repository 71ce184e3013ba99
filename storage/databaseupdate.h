#pragma once

#include "MiscClasses/conversions.h"

#include <functional>
#include <sqlite3.h>
#include <string>
#include <utility>
#include <vector>

// One check-and-migrate run over the three database files, which share the
// schema version kept in config.db. Built by the facade's initialisation,
// used once and destroyed.
class databaseupdate
{
public:
    // The software's schema version.
    static constexpr unsigned CURRENT_MAJOR = 2;
    static constexpr unsigned CURRENT_MINOR = 1;
    static constexpr unsigned CURRENT_DEBUG = 25;

    enum result : int
    {
        UpToDate = 0,
        OpenFailed = 1,
        VersionUnreadable = 2,
        NewerThanSoftware = 3,
        MajorOneReset = 4,
        StepFailed = 5
    };

    using step = std::pair<version_tuple, std::function<bool()>>;

    // The files at the program's locations.
    databaseupdate();
    databaseupdate(std::string config_path, std::string folders_cache_path, std::string states_cache_path);
    ~databaseupdate();
    databaseupdate(const databaseupdate&) = delete;
    databaseupdate& operator=(const databaseupdate&) = delete;

    int start_update(bool& updated);
    bool open_dbs();
    bool get_dbs_version();
    void close_dbs();
    void init_updates();

    const std::vector<step>& registered_updates() const { return updates; }

    // Migration steps, oldest first.
    bool initial_to_v1_0_5();
    bool v1_0_8_to_v1_0_9();
    bool v1_0_9_to_v1_0_10();
    bool v1_0_11_to_v1_1_0();
    bool v1_1_2_to_v1_1_3();
    bool v1_1_4_to_v1_1_5();
    bool v1_1_5_to_v1_1_6();
    bool v1_1_6_cache_normalization();
    bool v1_2_8_to_v1_2_9();
    bool v1_2_41_to_v1_2_42();
    bool v1_2_51_to_v1_2_52();
    bool v1_2_100_to_v1_2_101();
    bool v2_1_4_to_v2_1_5();

private:
    // Adds the event-number lookup index where the database lacks it.
    void ensure_event_index();
    bool rebuild_settings(const std::string& columns, const std::string& select);

    std::string config_path_;
    std::string folders_cache_path_;
    std::string states_cache_path_;

    sqlite3* config_db = nullptr;
    sqlite3* folders_cache_db = nullptr;
    sqlite3* states_cache_db = nullptr;
    version_tuple db_version;
    std::vector<step> updates;
};
