/*
 * Stands in for the engine's process threads and its transfer scheduler with doubles that do no
 * work of their own. A held worker records the batch it is given and keeps the completion
 * callback, so the engine sees a run in progress until the test supplies the results. The
 * recording scheduler just collects the transfers handed to it. Each double guards its records
 * with its own mutex, so the engine and the test can use it from different threads.
 */
#pragma once

#include "engine/engine_neighbours.h"

#include <mutex>
#include <vector>

namespace enginetest {

// A process thread that keeps each batch until the test finishes the run.
template <typename Ptr, typename Result> class HeldRun
{
public:
    void start(QList<Ptr> batch, std::function<void(Result)> finished)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Batches stay recorded after their run ends, so a test can look back at earlier ones by
        // index.
        batches.push_back(batch);
        pending = std::move(finished);
    }
    // Ends the running batch with the given results; false when none runs.
    bool finish(Result result)
    {
        std::function<void(Result)> done;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The swap empties the callback before it is called, so a new run started from inside
            // it is not wiped out.
            done.swap(pending);
        }
        if (!done)
            return false;
        // Called with the mutex released: a callback that starts the next batch would otherwise
        // block on it.
        done(result);
        return true;
    }
    bool running()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<bool>(pending);
    }
    std::size_t runs()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return batches.size();
    }
    QList<Ptr> batch(std::size_t index)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return batches.at(index);
    }

    std::mutex mutex;
    std::vector<QList<Ptr>> batches;
    std::function<void(Result)> pending;
};

class HeldRemoteWorker : public remote_event_worker, public HeldRun<remote_ptr, remote_run_result>
{
public:
    void start(QList<remote_ptr> batch, std::function<void(remote_run_result)> finished) override
    {
        // The qualified name reaches the recording base; a plain start would call this override
        // again without end.
        HeldRun::start(batch, std::move(finished));
    }
    int remaining() const override { return 0; }
    void filter_events(const QList<unsigned long long>&) override {}
};

class HeldLocalWorker : public local_event_worker, public HeldRun<local_ptr, local_run_result>
{
public:
    void start(QList<local_ptr> batch, std::function<void(local_run_result)> finished) override
    {
        HeldRun::start(batch, std::move(finished));
    }
    int remaining() const override { return 0; }
};

class RecordingTransfers : public transfer_scheduler
{
public:
    void add_download(remote_ptr event) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        downloads.append(event);
    }
    void add_upload(local_ptr event) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        uploads.append(event);
    }
    int running() const override { return 0; }
    void filter_events(const QList<unsigned long long>&) override {}
    std::mutex mutex;
    QList<remote_ptr> downloads;
    QList<local_ptr> uploads;
};

} // namespace enginetest
