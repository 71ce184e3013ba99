#pragma once

// What the executor does with an element the user deleted from the disk:
// pure decisions, the acts are in EventWorker_deletion.cpp.
namespace deletion_decisions {

// The path is on disk again (under the same letter case) when the deletion
// is handled.
struct disk_inputs
{
    bool file_known = false;   // the local tree has a file at the path
    bool folder_known = false; // the local tree has a folder at the path
    bool file_on_disk = false;
    bool folder_on_disk = false;
};
enum class on_disk
{
    file_still_there,
    folder_still_there,
    already_replaced,        // the trees knew nothing there any more
    folder_replaced_by_file, // the deletion goes on: the folder goes from the platform
    file_replaced_by_folder  // likewise for the file
};
on_disk element_back_on_disk(const disk_inputs& in);
// Whether the deletion goes on after that verdict.
bool goes_on(on_disk verdict);

// What the platform showed of the element since the last synchronisation.
enum class platform_content
{
    known,
    unseen, // a folder received content the client has not seen
    unread  // the folder could not be read
};
struct platform_inputs
{
    bool file_edited = false; // a file edited on the platform meanwhile
    platform_content content = platform_content::known;
};
enum class platform_act
{
    bring_file_back, // the download brings its new version
    try_later,
    keep_folder, // both trees keep it, the disk gets it back
    remove
};
platform_act after_platform_read(const platform_inputs& in);

// Once both trees were asked to forget the element (and the platform to delete it).
struct removal_inputs
{
    int list_code = 0;
    bool is_file = false;
    bool reference_known = false; // the file's folder, or the folder itself, was known
};
enum class after_removal
{
    try_later,
    restore_folder, // no right to delete it: the folder is made again
    restore_file,   // likewise for the file
    finish
};
after_removal after_tree_removal(const removal_inputs& in);

} // namespace deletion_decisions
