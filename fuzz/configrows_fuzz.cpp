// The configuration row read back from config.db: every column comes from
// the input (fields cut at 0x1f), then the event-number resume point.
#include "fuzz/fuzz_input.h"
#include "storage/configdatabase.h"
#include "storage/eventnumbertable.h"

#include <cstdlib>
#include <sqlite3.h>
#include <unistd.h>

namespace {

// Makes the database once per process: the static is initialised on the first call, and later
// inputs get the same path. Rows therefore outlive an input, and the harness has to clear them
// itself.
const std::string& database_path()
{
    static const std::string path = [] {
        char folder[] = "/tmp/ruved-fuzz-XXXXXX";
        // mkdtemp fills in the X's of the array in place and returns it, or null on failure; the
        // file then goes straight into /tmp.
        const char* made = ::mkdtemp(folder);
        const std::string file = std::string(made ? made : "/tmp") + "/config.db";
        configdatabase::init_config_db(file);
        return file;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The splitter returns at least one field, even for empty input, so values.back() below always
    // has an element.
    const std::vector<std::string> values =
        fuzzinput::fields(fuzzinput::text(data, size), '\x1f', configdatabase::SETTINGS_COLUMN_COUNT);
    sqlite3* db = databaseframe::open_database(database_path());
    if (!db)
        return 0;
    sqlite3_exec(db, "DELETE FROM settings; DELETE FROM task;", nullptr, nullptr, nullptr);
    std::string sql = "INSERT INTO settings VALUES(?";
    // The text already holds one "?", so counting from 1 gives one placeholder per column.
    for (int i = 1; i < configdatabase::SETTINGS_COLUMN_COUNT; ++i)
        sql += ",?";
    sql += ")";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
        for (int i = 0; i < configdatabase::SETTINGS_COLUMN_COUNT; ++i) {
            // When fields run out, the last one fills the remaining columns: "a", 0x1f, "b" binds
            // a to the first column and b to all others.
            const std::string& value = i < static_cast<int>(values.size()) ? values[i] : values.back();
            // SQLite numbers parameters from 1. The explicit length keeps embedded zero bytes.
            sqlite3_bind_text(stmt, i + 1, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        }
        sqlite3_step(stmt);
        sqlite3_finalize(stmt);
    }
    sqlite3_exec(db,
                 "INSERT INTO task(local_folder, remote_folder_Id, sync_mode, override_mode) "
                 "VALUES('/sync', 1, 0, 0)",
                 nullptr, nullptr, nullptr);
    if (const std::unique_ptr<userconfig> config = configdatabase::get_config(db)) {
        FUZZ_CHECK(config->port > 0 && config->port <= 65535);
    }
    databaseframe::close_database(db);

    // Two bytes make a row: the first is the number (0 to 255), the low bit of the second the
    // flag, so 05 03 gives (5, true). An odd last byte is left out, and 16 rows are the limit.
    eventnumberlist rows;
    for (std::size_t i = 0; i + 1 < size && rows.size() < 16; i += 2)
        rows.emplace_back(data[i], (data[i + 1] & 1) != 0);
    const eventresume resume = compute_event_resume(rows);
    unsigned long long largest = 0;
    for (const auto& row : rows)
        largest = std::max(largest, row.first);
    FUZZ_CHECK(resume.resume <= largest);
    return 0;
}
