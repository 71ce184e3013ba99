#pragma once

#include "storage/databaseframe.h"
#include "storage/userconfig.h"

#include <QString>
#include <memory>
#include <string>

// config.db: its creation, the settings row and the property table.
class configdatabase : public databaseframe
{
public:
    static constexpr int SETTINGS_COLUMN_COUNT = 37;

    // Opens (creating) the file, creates every table and the version row.
    static bool init_config_db(std::string const& path);
    // Replaces the settings row, then writes the task list.
    static bool set_config(const userconfig* config, sqlite3* db);
    // The stored configuration with its tasks; null when anything is missing or invalid.
    static std::unique_ptr<userconfig> get_config(sqlite3* db);
    static bool delete_config(sqlite3* db);
    static QString getOwnerId(sqlite3* db);
    static bool set_property(std::string const& name, std::string const& value, sqlite3* db);
    static bool delete_property(std::string const& name, sqlite3* db);
    static bool get_property(std::string const& name, std::string& value, bool& found, sqlite3* db);

    static std::string logging_level_name(LoggingLevel level);
    // The text a limit is stored as: the default notation of an output stream.
    static std::string limit_text(double value);
};
