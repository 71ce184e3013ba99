#pragma once

#include "storage/databaseframe.h"

// The schema version of the three database files, kept in config.db.
class versiontable : public databaseframe
{
public:
    static constexpr int VERSION_TABLE_COLUMN_COUNT = 3;

    static bool get_database_version(unsigned& major, unsigned& minor, unsigned& debug, sqlite3* db);
    static bool set_database_version(const unsigned& major, const unsigned& minor, const unsigned& debug,
                                     sqlite3* db);
};
