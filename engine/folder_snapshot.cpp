/*
 * Indexes one folder listing by id and by guid, then hands out independent records from it. The
 * snapshot owns the listing, and both indexes point into it, so the listing must live unchanged as
 * long as they do. A null listing leaves the indexes empty, and each lookup then gives null.
 */
#include "engine/folder_snapshot.h"

folder_snapshot::folder_snapshot(std::unique_ptr<FolderInfoCustom> listing) : listing_(std::move(listing))
{
    if (!listing_)
        return;
    by_id_.reserve(listing_->files.size());
    by_guid_.reserve(static_cast<int>(listing_->files.size()));
    for (const FileInfoCustom* file : listing_->files) {
        if (!file)
            continue;
        // With a repeated id the first file stays, since emplace does not replace; with a repeated
        // guid the last one wins.
        by_id_.emplace(file->id, file);
        if (!file->guid.isEmpty())
            by_guid_.insert(file->guid, file);
    }
}

std::unique_ptr<FileInfoCustom> folder_snapshot::record_of(long long target, const QString& guid) const
{
    const FileInfoCustom* found = nullptr;
    if (!guid.isEmpty()) {
        // A guid that is not found does not fall back to the id.
        found = by_guid_.value(guid, nullptr);
    } else {
        const auto entry = by_id_.find(target);
        found = entry == by_id_.end() ? nullptr : entry->second;
    }
    if (!found || !found->can_download)
        return nullptr;
    auto record = std::make_unique<FileInfoCustom>(*found);
    // The record can outlive the snapshot, so it keeps no parent pointer.
    record->parent = nullptr;
    // A single record read does not ask for the platform's lock.
    delete record->lock;
    record->lock = nullptr;
    return record;
}
