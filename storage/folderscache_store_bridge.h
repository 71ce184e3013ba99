/*
 * Declares the adapter that lets code written against folders_cache_store write to the database
 * without including the facade's header.
 */
#pragma once

#include "model/cache_services.h"

// The folder caches' tables, written through the database facade.
class folderscache_store_bridge : public folders_cache_store
{
public:
    // The folder and file pointers are passed on as they are; the bridge neither copies nor frees
    // them.
    bool add_folder(FolderInfoCustom* folder, int task, bool local, bool replace) override;
    bool update_folder(FolderInfoCustom* folder, int task, bool local) override;
    bool delete_folder(long long id, int task, bool local) override;
    bool add_file(FileInfoCustom* file, int task, bool local, bool replace) override;
    bool delete_file(long long id, int task, bool local) override;
    bool modify_file(FileInfoCustom* file, int task, bool local) override;
    bool rename_folder(int task, long long id, const std::string& name, bool local) override;
    bool update_folder_dates(FolderInfoCustom* folder, int task, bool local) override;
    bool delete_caches_of_task(int task) override;
    // Takes the rows by value, so a caller that moves its vector in avoids a copy.
    std::uint64_t queue_files(std::vector<cache_file_row> rows) override;
    bool write_queued(std::uint64_t ticket) override;
    bool hand_over_queued(std::uint64_t ticket) override;

    // Registers an instance as the folder caches' store.
    static void install();
};
