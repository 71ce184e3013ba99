/*
 * Stores the schema version as a single row of three numbers in text form, replaced as a whole on
 * each write.
 */
#include "storage/versiontable.h"

#include "MiscClasses/conversions.h"

#include <exception>

// The outputs count only on true: if the third text fails to convert, major and minor have already
// been overwritten when false is returned.
bool versiontable::get_database_version(unsigned& major, unsigned& minor, unsigned& debug, sqlite3* db)
{
    sqlstatement stmt(db, "SELECT * FROM version LIMIT 1;");
    if (!stmt.ok())
        return false;
    if (stmt.step() != SQLITE_ROW)
        return false;
    // The values are taken by position, so a table of another width is refused.
    if (sqlite3_column_count(stmt.get()) != VERSION_TABLE_COLUMN_COUNT)
        return false;
    const std::string texts[3] = {get_param(stmt.get(), 0), get_param(stmt.get(), 1),
                                  get_param(stmt.get(), 2)};
    unsigned* const targets[3] = {&major, &minor, &debug};
    for (int i = 0; i < 3; ++i) {
        try {
            *targets[i] = conversions::string_to_uint(texts[i]);
        } catch (const std::exception&) {
            return false;
        }
    }
    stmt.finalize();
    return no_error(db);
}

bool versiontable::set_database_version(const unsigned& major, const unsigned& minor, const unsigned& debug,
                                        sqlite3* db)
{
    // Deleting and inserting in one transaction keeps other connections from seeing the table
    // without its row.
    sqltransaction transaction(db);
    make_request("DELETE FROM version", db);
    sqlstatement stmt(db, "INSERT INTO version VALUES(?, ?, ?);");
    if (!stmt.ok())
        return false;
    if (!stmt.bind({std::to_string(major), std::to_string(minor), std::to_string(debug)}))
        return false;
    stmt.step();
    const bool committed = transaction.commit();
    stmt.finalize();
    return committed && no_error(db);
}
