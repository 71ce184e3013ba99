/*
 * Turns flags gathered by the caller into verdicts, one function for each stage of a deletion: the
 * path found on disk again, the platform read, the removal done. The functions keep no state and
 * work by ordered early returns, so the first matching case wins.
 */
#include "engine/deletion_decisions.h"

#include "model/folders_results.h"

namespace deletion_decisions {

on_disk element_back_on_disk(const disk_inputs& in)
{
    if (in.file_known && !in.folder_known && in.file_on_disk)
        return on_disk::file_still_there;
    if (!in.file_known && in.folder_known && in.folder_on_disk)
        return on_disk::folder_still_there;
    if (!in.file_known && !in.folder_known)
        return on_disk::already_replaced;
    // With one kind known, that kind was not found on disk. With both known, the folder decides.
    return in.folder_known ? on_disk::folder_replaced_by_file : on_disk::file_replaced_by_folder;
}

bool goes_on(on_disk verdict)
{
    return verdict == on_disk::folder_replaced_by_file || verdict == on_disk::file_replaced_by_folder;
}

platform_act after_platform_read(const platform_inputs& in)
{
    // Tested first, so an edited file comes back even when content is unread.
    if (in.file_edited)
        return platform_act::bring_file_back;
    switch (in.content) {
    case platform_content::unread:
        return platform_act::try_later;
    case platform_content::unseen:
        return platform_act::keep_folder;
    case platform_content::known:
        break;
    }
    return platform_act::remove;
}

after_removal after_tree_removal(const removal_inputs& in)
{
    if (in.list_code == list_code::done)
        return after_removal::finish;
    if (in.list_code != list_code::forbidden)
        return after_removal::try_later;
    // Without a reference nothing can be restored, so a forbidden removal ends here.
    if (!in.reference_known)
        return after_removal::finish;
    return in.is_file ? after_removal::restore_file : after_removal::restore_folder;
}

} // namespace deletion_decisions
