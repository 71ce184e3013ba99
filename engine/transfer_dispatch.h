#pragma once

#include "engine/transfer_gate.h"
#include "engine/transfer_queues.h"
#include "engine/transfer_slot.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The pool of transfer slots and which queued transfer each takes: the
// per-direction budgets, the starts, and the start a slot makes itself at
// the end of a download that went well. The coordinator owns it and calls
// it on its thread; a slot's own take (take_next_download) comes from the
// slot's thread. What an ended transfer leads to stays the coordinator's.
class transfer_dispatch
{
public:
    using slot_list = std::vector<std::unique_ptr<transfer_slot>>;

    struct hooks
    {
        // The slot's end, posted to the coordinator.
        std::function<void(transfer_slot* slot)> finished;
        // Whether a slot may start the next download at once (not stopping,
        // transfers not paused).
        std::function<bool()> may_take_next;
        // Whether no transfer waits for the end of another of its path.
        std::function<bool()> no_hold_waits;
    };

    transfer_dispatch(transfer_queues& queues, hooks calls);

    // Makes the slots once: as many as the threads allowed, and as many more
    // waiting for a turn when the slots take the gate.
    void create_pool();
    const slot_list& pool() const { return slots_; }
    void clear() { slots_.clear(); }
    bool pooled(const transfer_slot* slot) const;

    // Slots between their start and their clean-up.
    int running() const;
    // Downloads slots took before the coordinator noted the end before them
    // (those `counted` accepts); read under the download queue's lock.
    int taken_ahead(const std::function<bool(const remote_ptr&)>& counted = nullptr) const;
    // The slot running the upload of that file, if any.
    const transfer_slot* uploading(const std::string& path) const;

    // False when no download could start (budget spent, none queued, no
    // free slot); true once one started.
    bool start_download();
    void start_upload();
    // On a slot's thread, at the end of a download that went well: the
    // start the coordinator would make at that end, made at once.
    bool take_next_download(const transfer_slot::accept_next& accept);

    // The budgets: how many transfers in all, and of each direction.
    void set_threads(int n) { max_threads_ = n; }
    void set_capacity(int n);
    void set_max_downloads(int n);
    // A transfer queued: the directions share the threads while the other
    // one has some waiting.
    void balance_for_download(bool uploads_waiting);
    void balance_for_upload(bool downloads_waiting);
    int max_threads() const { return max_threads_; }
    int max_downloads() const { return max_downloads_; }
    int max_uploads() const { return max_uploads_; }
    int running_downloads() const { return running_downloads_; }
    int running_uploads() const { return running_uploads_; }
    // How many downloads may be started (running or waiting for a turn).
    int download_budget() const;

    // The coordinator took note of a transfer's end; a download whose slot
    // took the next itself keeps its place in the count.
    void download_ended(bool took_next);
    void upload_ended() { --running_uploads_; }

    // Publishes for the slots' threads whether a slot ending a download
    // well may take the next itself, each time what it depends on changes.
    void refresh_next_on_end();

private:
    transfer_queues& queues_;
    hooks hooks_;
    slot_list slots_;
    // Set when the slots wait for a turn: all of them together run at most
    // max_threads_ transfers, and downloads start ahead on spares.
    std::shared_ptr<transfer_gate> gate_;
    std::atomic<bool> next_on_end_{false};
    int max_threads_ = 2;
    int max_downloads_ = 1;
    int max_uploads_ = 1;
    int running_downloads_ = 0;
    int running_uploads_ = 0;
};
