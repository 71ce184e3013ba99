#pragma once

#include "MiscClasses/locked_list.h"
#include "engine/LocalEventEntity.h"
#include "model/RemoteEventEntity.h"

#include <QList>
#include <QSharedPointer>

// The transfers waiting for a slot of the pool: downloads (front first) and
// uploads, one per path. Written by the coordinator, read from any thread;
// the scheduling itself (which slot takes what, and when) is the
// dispatch's (transfer_dispatch.h).
class transfer_queues
{
public:
    using remote_ptr = QSharedPointer<RemoteEventEntity>;
    using local_ptr = QSharedPointer<LocalEventEntity>;

    locked_list<remote_ptr>& downloads() { return downloads_; }
    const locked_list<remote_ptr>& downloads() const { return downloads_; }
    locked_list<local_ptr>& uploads() { return uploads_; }
    const locked_list<local_ptr>& uploads() const { return uploads_; }

    void queue_download(const remote_ptr& event, bool front);
    // False when an upload of the same path waits already.
    bool queue_upload(const local_ptr& event);
    bool has_upload_in_task(int taskId) const;
    void remove_downloads_in_task(int taskId);
    void remove_uploads_in_task(int taskId);
    // Downloads and uploads waiting.
    int waiting() const { return downloads_.size() + uploads_.size(); }

private:
    locked_list<remote_ptr> downloads_;
    locked_list<local_ptr> uploads_;
};
