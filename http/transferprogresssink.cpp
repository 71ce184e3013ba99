#include "http/transferprogresssink.h"

#include <atomic>

namespace {
std::atomic<transfer_progress_sink*> registered{nullptr};
}

TransferBroadcast* TransferBroadcast::getInstance()
{
    static TransferBroadcast instance;
    return &instance;
}

void TransferBroadcast::register_sink(transfer_progress_sink* sink)
{
    registered.store(sink);
}

void TransferBroadcast::setTransferSize(const QString& path, unsigned long long size)
{
    if (transfer_progress_sink* sink = registered.load())
        sink->setTransferSize(path, size);
}

void TransferBroadcast::updateTransfer(const QString& path, unsigned long long bytes)
{
    if (transfer_progress_sink* sink = registered.load())
        sink->updateTransfer(path, bytes);
}
