#pragma once

#include "http/transfertimer.h"

#include <QMutex>

// The transfer timer of a download, shared by the download thread and the
// LAN exchange that serves the same file: every call into the timer is taken
// under one mutex.
class safe_transfer_timer : public transfertimer
{
public:
    safe_transfer_timer(int task_id, const std::string& path, unsigned long size, int direction)
        : transfertimer(task_id, path, size, direction)
    {
    }

    void start() override;
    // With `wait`, a refused report (transfers paused) waits until transfers
    // resume, polling every 500 ms; the refused bytes are not reported again.
    void progress(unsigned long bytes, bool wait) override;
    void stop() override;
    bool is_paused() override;

private:
    QMutex mutex_;
};
