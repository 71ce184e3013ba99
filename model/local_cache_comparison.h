#pragma once

#include "MiscClasses/serviceslot.h"

#include <list>
#include <memory>
#include <string>

class FolderInfoCustom;
class rawlocalevent;

// The older comparison of a cached local folder with a fresh listing of the
// disk; the first-generation pipeline registers it when it exists.
class local_cache_comparison
{
public:
    virtual ~local_cache_comparison() = default;
    // The local events that lead from `cached` to `listing` at `path`, owned
    // by the caller; null on failure.
    virtual std::list<rawlocalevent*>* compare_local_cache(int task, const std::string& base_directory,
                                                           bool flag, FolderInfoCustom* cached,
                                                           FolderInfoCustom* listing,
                                                           const std::string& path) = 0;
};

// The seam's implementation, installed at start-up.
serviceslot<local_cache_comparison>& local_cache_comparison_slot();
