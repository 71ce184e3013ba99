/*
 * Passes transfer sizes and byte counts on to one sink, held in an atomic pointer that threads can
 * swap or read without a lock.
 */
#include "http/transferprogresssink.h"

#include <atomic>

namespace {
std::atomic<transfer_progress_sink*> registered{nullptr};
}

void transfer_progress::register_sink(transfer_progress_sink* sink)
{
    registered.store(sink);
}

bool transfer_progress::installed()
{
    return registered.load() != nullptr;
}

void transfer_progress::setTransferSize(const QString& path, unsigned long long size)
{
    // Loaded once, so the null test and the call see the same pointer.
    if (transfer_progress_sink* sink = registered.load())
        sink->setTransferSize(path, size);
}

void transfer_progress::updateTransfer(const QString& path, unsigned long long bytes)
{
    if (transfer_progress_sink* sink = registered.load())
        sink->updateTransfer(path, bytes);
}
