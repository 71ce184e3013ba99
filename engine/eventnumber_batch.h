#pragma once

#include "model/RemoteEventEntity.h"

#include <atomic>
#include <functional>
#include <sqlite3.h>
#include <string>
#include <vector>

// Rows of the eventnumber table of config.db gathered by one operation of
// the engine and written together: one connection and one transaction per
// flush, every value bound. Rows for event id 0 are never written.
class eventnumber_batch
{
public:
    enum class mode
    {
        upsert, // update the row of the same event and task, else insert
        insert, // always a new row
        update  // the row of the same event and task only
    };

    struct row
    {
        int task = 0;
        long long event = 0;
        bool processed = false;
        int retries = 0;
        std::string date;
        mode how = mode::upsert;
        bool erase = false; // every row of the event id goes
    };

    explicit eventnumber_batch(std::string configPath);
    eventnumber_batch(const eventnumber_batch&) = delete;
    eventnumber_batch& operator=(const eventnumber_batch&) = delete;
    ~eventnumber_batch();

    void add(const RemoteEventEntity& event, mode how);
    // The same with the date text given (the caller already has it).
    void add(const RemoteEventEntity& event, mode how, const std::string& dateText);
    void add(row r);
    // Deletes every row of the event id (applied in order with the writes).
    void remove(long long eventId);
    std::size_t pending() const { return rows_.size(); }
    // Room for this many gathered rows; kept across flushes.
    void reserve(std::size_t rows) { rows_.reserve(rows); }
    // Writes what was gathered in one transaction, on the connection the
    // batch opened at its first flush; false when the file could not be
    // opened or the transaction failed (the rows are dropped either way, as
    // a failed single write would be).
    bool flush();

    // Every row of the table, in table order, on the batch's connection;
    // false when the file cannot be read.
    using row_reader = std::function<void(const row&)>;
    bool read_all(const row_reader& read);
    // Rows of the table now (0 when the file cannot be read).
    std::size_t row_count();

    // Connections opened by every batch of the process.
    static unsigned long long connection_opens();

private:
    bool open();
    bool write(const std::vector<row>& rows);

    std::string path_;
    sqlite3* db_ = nullptr;
    std::vector<row> rows_;
    static std::atomic<unsigned long long> opens_;
};
