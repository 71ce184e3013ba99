#pragma once

#include <QString>

// What the transfer layer tells the GUI's transfer broadcast. The broadcast
// lives above this layer; it registers itself at start-up, and tests install
// a recording double. Without a sink the calls do nothing.
class transfer_progress_sink
{
public:
    virtual ~transfer_progress_sink() = default;
    virtual void setTransferSize(const QString& path, unsigned long long size) = 0;
    virtual void updateTransfer(const QString& path, unsigned long long bytes) = 0;
};

// The calls of the transfer code: forward to the registered sink, if any.
class TransferBroadcast
{
public:
    static TransferBroadcast* getInstance();
    // Not owned; null removes the sink. Register before transfers start.
    static void register_sink(transfer_progress_sink* sink);

    void setTransferSize(const QString& path, unsigned long long size);
    void updateTransfer(const QString& path, unsigned long long bytes);
};
