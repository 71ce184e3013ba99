/*
 * Forwards each platform call to platform_, and get_folder() may also set a copy of its answer
 * aside in kept_ for take() to hand over. There is a single slot: each get_folder() empties it
 * once the platform has answered, so an answer without a record or a request without rights leaves
 * nothing to take.
 */
#include "engine/listing_keeper.h"

#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"

cache_platform::answer<FolderInfoCustom>
listing_keeper::create_folders(const std::list<std::string>& names, long long parent_id,
                               std::list<long long>& existing_ids) const
{
    return platform_.create_folders(names, parent_id, existing_ids);
}

cache_platform::answer<FolderInfoCustom> listing_keeper::get_folder(long long id, bool with_rights) const
{
    answer<FolderInfoCustom> fetched = platform_.get_folder(id, with_rights);
    kept_.reset();
    if (!keep_ || fetched.record == nullptr || !with_rights)
        return fetched;
    // The tree may take the record itself: the copy is the folder and its files.
    auto copy = std::make_unique<FolderInfoCustom>(*fetched.record);
    for (const FileInfoCustom* file : fetched.record->files) {
        if (file == nullptr)
            continue;
        auto entry = std::make_unique<FileInfoCustom>(*file);
        // The copied file must name the copied folder: the caller's record may go before the copy
        // does.
        entry->parent = copy.get();
        copy->files.push_back(entry.release());
    }
    kept_ = std::move(copy);
    return fetched;
}

cache_platform::answer<FileInfoCustom> listing_keeper::get_file(long long id) const
{
    return platform_.get_file(id);
}

int listing_keeper::delete_folder(long long id) const
{
    return platform_.delete_folder(id);
}

int listing_keeper::delete_file(long long id) const
{
    return platform_.delete_file(id);
}

std::unique_ptr<FolderInfoCustom> listing_keeper::take(long long id)
{
    // Another folder's id leaves the kept listing in place; a match moves it out, so asking again
    // gives null.
    if (kept_ == nullptr || kept_->id != id)
        return nullptr;
    return std::move(kept_);
}
