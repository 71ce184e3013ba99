#pragma once

#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/loggingtypes.h"
#include "model/cache_services.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class FolderInfoCustom;

// Helpers shared by the operations that change the folder caches.
#include "model/folders_results.h"

namespace cache_support {

list_manipulation_status status_of(int code, std::string message = std::string());

std::string nfc(const std::string& text);

// The generic, form-C text of a path, for comparing two paths.
std::string comparable(const std::string& path);

void log(const std::string& text, LoggingLevel level);

template <typename... Args> std::string text_of(const std::string& key, const Args&... args)
{
    return internationalizationmanager::get_instance()->get_translation_for(key, args...);
}

// A store that writes nothing when none is registered.
std::shared_ptr<folders_cache_store> store();
// The engine, or null when none is registered.
std::shared_ptr<cache_engine_service> engine();

// True when path lies strictly inside the task's folder: the only paths the
// caches create, move or delete on disk.
bool strictly_inside(const std::string& base, const std::string& path);

// True when the folder holding path has an entry whose name equals the last
// name of path once both are case-folded, but not exactly: the platform
// would take them for the same name.
bool sibling_in_other_case(const std::string& path);

// The names below the root down to folder are all usable as path
// components.
bool safe_names_to(const FolderInfoCustom* folder);

// Parent links and parent ids of the direct children follow folder's id.
void adopt_children(FolderInfoCustom* folder);

// Every counter event of a list, registered together and withdrawn
// together.
class counter_events
{
public:
    explicit counter_events(int task) : task_(task) {}
    void add(const std::string& path, cache_engine_service::counter_kind kind);
    const std::vector<std::pair<std::string, cache_engine_service::counter_kind>>& events() const
    {
        return events_;
    }
    void register_all() const;
    void withdraw_all() const;
    // Once the change is made: each file it put in place is its echo only
    // while it stays as it was left.
    void record_written() const;

private:
    int task_;
    std::vector<std::pair<std::string, cache_engine_service::counter_kind>> events_;
};

} // namespace cache_support
