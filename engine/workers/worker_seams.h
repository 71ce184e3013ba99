#pragma once

#include "MiscClasses/serviceslot.h"

#include <QSharedPointer>
#include <memory>
#include <string>

class FileTransferThread;
class RemoteEventEntity;

// The download sequence a worker runs for a remote event. The start-up
// installs the product's; tests install a double. Without one a download
// fails (result false).
class worker_download_sequence
{
public:
    virtual ~worker_download_sequence() = default;
    virtual bool download(FileTransferThread& worker, const QSharedPointer<RemoteEventEntity>& event) = 0;
};

// The seam's implementation, installed at start-up.
serviceslot<worker_download_sequence>& worker_download_sequence_slot();

// What an upload asks of the coordinator and of the sync-error registry.
// Without an installed one the worker uses the coordinator and the registry
// of the process (`worker_services::product`).
class worker_services
{
public:
    virtual ~worker_services() = default;
    // Queues the hidden priority download that brings the platform's version
    // back after an upload conflict, counted as one hidden event.
    virtual void queue_hidden_download(const RemoteEventEntity& event) = 0;
    virtual void insufficient_remote_right(const std::string& path, int task) = 0;
    virtual void insufficient_remote_storage(const std::string& path, long long parent_id,
                                             unsigned long long size, int task) = 0;
    virtual void invalid_remote_name(const std::string& path, int task) = 0;

    // Downloads: a hidden download finished, the local disk too small.
    virtual void hidden_download_finished() {}
    virtual void insufficient_local_storage() {}

    // The installed services, else the product's.
    static std::shared_ptr<worker_services> in_use();
    static std::shared_ptr<worker_services> product();
};

// The start-up installs the product's; tests install a double.
serviceslot<worker_services>& worker_services_slot();
