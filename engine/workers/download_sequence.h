#pragma once

#include "engine/workers/free_space_memo.h"
#include "engine/workers/worker_seams.h"

#include <cstdint>
#include <functional>
#include <string>

// The product's download of a remote event: destination, busy path, name
// and lock rules, local space, the block download, and the outcome in the
// event, the badge and the folder caches.
class download_sequence : public worker_download_sequence
{
public:
    // The free bytes of the volume holding a path (false when unknown).
    using free_space_reader = free_space_memo::reader;

    download_sequence();
    explicit download_sequence(free_space_reader free_space);

    bool download(FileTransferThread& worker, const QSharedPointer<RemoteEventEntity>& event) override;

    // The name a local file differing only in normalisation is kept under:
    // stem, the conflict word, the date and time, and the local extension.
    static std::string conflict_name(const std::string& remote_name, const std::string& existing_path,
                                     const std::string& stamp);

private:
    // Shared by the transfer threads.
    free_space_memo room_;
};
