#pragma once

#include "model/local_cache_comparison.h"

#include <string>

class EventManager;

// The comparer behind the folder caches' comparison seam, and the watcher's
// rescan of a folder whose changes it may have missed.
class cache_comparison_service : public local_cache_comparison
{
public:
    std::list<rawlocalevent*>* compare_local_cache(int task, const std::string& base_directory, bool flag,
                                                   FolderInfoCustom* cached, FolderInfoCustom* listing,
                                                   const std::string& path) override;

    // Registers the comparer behind the seam; the start-up calls it once.
    static void install();
    static void uninstall();
};

// Compares one folder of a task (as listed from disk now) with its cached
// local subtree and queues the differences on the coordinator (the process
// one when null). The start-up installs it as the watchers' rescan
// (local_event_intake::rescan). Nothing outside the task folder is read.
void rescan_folder_with_cache(int task, const std::string& folder, EventManager* engine = nullptr);
