#pragma once

#include "engine/transfer_slot.h"
#include "transfer/workers/FileTransferThread.h"

#include <functional>
#include <mutex>

// A pool thread of the transfer workers behind the coordinator's slot seam
// (the engine sits below the workers and cannot build them itself).
class transfer_pool_slot : public transfer_slot
{
public:
    transfer_pool_slot();
    ~transfer_pool_slot() override;

    bool setRemoteEvent(remote_ptr event) override { return thread_.setRemoteEvent(std::move(event)); }
    bool setLocalEvent(local_ptr event) override { return thread_.setLocalEvent(std::move(event)); }
    void start() override;
    bool currentlyRunning() const override { return thread_.currentlyRunning(); }
    bool isDownloadThread() const override { return thread_.isDownloadThread(); }
    bool downloadSuccess() const override { return thread_.downloadSuccess(); }
    remote_ptr getRemoteEvent() const override { return thread_.getRemoteEvent(); }
    local_ptr getLocalEvent() const override { return thread_.getLocalEvent(); }
    void cleanEvent() override { thread_.cleanEvent(); }
    void interrupt() override { thread_.interrupt(); }
    void setFinishedCallback(std::function<void()> finished) override;
    bool waitStopped(int milliseconds) override;

    // Makes the coordinator build its pool from these threads.
    static void install();

private:
    FileTransferThread thread_;
    std::mutex mutex_;
    std::function<void()> finished_;
};
