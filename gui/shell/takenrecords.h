#pragma once

#include "MiscClasses/genericcontainer.h"

#include <list>
#include <string>

// Records taken off the message bus: this holder owns them and frees them
// however their handling ends.
class taken_records
{
public:
    using bus_record = genericcontainer<std::string>;

    explicit taken_records(std::list<bus_record*> records) : records_(std::move(records)) {}
    ~taken_records() { free_all(records_); }
    taken_records(const taken_records&) = delete;
    taken_records& operator=(const taken_records&) = delete;

    const std::list<bus_record*>& all() const { return records_; }
    std::list<bus_record*>& all() { return records_; }

    static void free_all(std::list<bus_record*>& records)
    {
        for (bus_record* r : records)
            delete r;
        records.clear();
    }

private:
    std::list<bus_record*> records_;
};

// The log line of a record its producer left without a key.
void log_unreadable_record(const std::string& where, const std::exception& e);
