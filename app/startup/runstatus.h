#pragma once

// What the client is doing, in a few words a terminal or a script can show
// without reading the log: "status.txt" in the base folder, replaced whole
// (never seen half written) each time it changes. One "key=value" a line:
//   signed_in=LOGIN        once the platform accepted the account
//   first_sync=running     while a task has not finished its first synchronisation
//   files=DONE/TOTAL       the transfers of this run, those ended and all
//   bytes=DONE/TOTAL
//   in_sync=yes|no         yes: signed in, first synchronisations done, nothing pending
//   not_synchronised=N     items of the disk left out of the synchronisation, then
//   not_synchronised_why=REASON: COUNT   one line per reason
//   error=TEXT             one line per problem the user can act on

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct run_status
{
    std::string account; // empty until signed in
    bool first_sync = false;
    std::uint64_t files_done = 0;
    std::uint64_t files_total = 0;
    std::uint64_t bytes_done = 0;
    std::uint64_t bytes_total = 0;
    bool in_sync = false;
    std::map<std::string, std::uint64_t> left_out; // reason -> items
    std::vector<std::string> errors;
};

std::string run_status_text(const run_status& status);

// Read from the client's registers: the connection, the tasks, the engine's
// counters, the transfer table and the sync-error registry. `started` tells
// whether the start-up finished its initialisation, `failed` whether it gave up.
run_status read_run_status(bool started, bool failed);

// Writes the source's status to `path` when it changed since the last
// write. It has no timer: whoever drives it looks (the GUI updater's
// refresh, which runs anyway).
class run_status_file
{
public:
    // The first look is made at once.
    run_status_file(std::string path, std::function<run_status()> source);
    run_status_file(const run_status_file&) = delete;
    run_status_file& operator=(const run_status_file&) = delete;

    void look();
    // A last look, so the final state is written; later looks do nothing.
    void stop();

private:
    void write_if_changed();

    const std::string path_;
    const std::function<run_status()> source_;
    std::mutex mutex_;
    std::string written_;
    bool stopped_ = false;
};
