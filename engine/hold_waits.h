#pragma once

// Work refused because another operation of the client holds its path waits
// here for that hold to end, instead of being retried at once (each retry
// would fail the same way and spend one of its attempts): transfers refused
// by a transfer of their path, and remote events (a deletion) refused by
// any hold of the client on theirs, and local events (a deletion) likewise.
// A remote edit of a file whose creation is underway waits for that creation.

#include "engine/LocalEventEntity.h"
#include "model/RemoteEventEntity.h"

#include <QList>
#include <QSharedPointer>
#include <functional>
#include <string>
#include <vector>

class hold_waits
{
public:
    using remote_ptr = QSharedPointer<RemoteEventEntity>;
    using local_ptr = QSharedPointer<LocalEventEntity>;

    struct released
    {
        QList<remote_ptr> downloads;
        QList<local_ptr> uploads;
    };

    void wait(const std::string& path, const remote_ptr& download);
    void wait(const std::string& path, const local_ptr& upload);
    using hold_kind = RemoteEventEntity::HoldKind;
    // A remote event that goes back to the remote queue once what it waits
    // for at the path has ended.
    void wait_remote(const std::string& path, hold_kind until, const remote_ptr& event);
    // The transfers that waited for the path, in the order they came.
    released release(const std::string& path);
    // The remote events whose wait the predicate finds over, in the order they came.
    QList<remote_ptr>
    release_remote(const std::function<bool(const std::string&, hold_kind, const remote_ptr&)>& over);
    // Takes that remote event out; false when it no longer waits.
    bool take_remote(const remote_ptr& event);
    // A local event that goes back to the local queue once the path's hold has ended.
    void wait_local(const std::string& path, const local_ptr& event);
    // The local events whose path the predicate finds free, in the order they came.
    QList<local_ptr> release_local(const std::function<bool(const std::string&)>& free);
    // Takes that local event out; false when it no longer waits.
    bool take_local(const local_ptr& event);
    // Takes out the downloads and remote events the predicate names; they
    // are not given back.
    void drop_remote(const std::function<bool(const remote_ptr&)>& gone);
    std::size_t size() const { return waiting_.size(); }
    std::size_t remote_size() const;
    std::size_t local_size() const;

private:
    struct entry
    {
        std::string path;
        remote_ptr download;
        local_ptr upload;
        remote_ptr remote;
        hold_kind until = hold_kind::Path;
        local_ptr local;
    };
    std::vector<entry> waiting_;
};
