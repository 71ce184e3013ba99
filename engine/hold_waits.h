#pragma once

// Transfers refused because another transfer of the client holds their path:
// they wait here for that transfer to end, instead of being retried at once
// (each retry would fail the same way and spend one of their attempts).

#include "engine/LocalEventEntity.h"
#include "model/RemoteEventEntity.h"

#include <QList>
#include <QSharedPointer>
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
    // Everything that waited for the path, in the order it came.
    released release(const std::string& path);
    std::size_t size() const { return waiting_.size(); }

private:
    struct entry
    {
        std::string path;
        remote_ptr download;
        local_ptr upload;
    };
    std::vector<entry> waiting_;
};
