#pragma once

#include <QString>

// What the transfer layer tells the GUI's transfer broadcast. The broadcast
// lives above this layer and registers itself when it is created; tests
// install a recording double. Without a sink the calls do nothing.
class transfer_progress_sink
{
public:
    virtual ~transfer_progress_sink() = default;
    virtual void setTransferSize(const QString& path, unsigned long long size) = 0;
    virtual void updateTransfer(const QString& path, unsigned long long bytes) = 0;
};

// The calls of the transfer code: forward to the registered sink, if any.
class transfer_progress
{
public:
    // Not owned; null removes the sink.
    static void register_sink(transfer_progress_sink* sink);
    static bool installed();

    static void setTransferSize(const QString& path, unsigned long long size);
    static void updateTransfer(const QString& path, unsigned long long bytes);
};
