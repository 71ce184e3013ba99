/*
 * Gives the operations on the folder caches their common helpers: name and path comparison, checks
 * before disk work, access to the registered store and engine, and batches of counter events.
 * Store and engine are looked up in their slots on every call, so callers need not care when they
 * were registered. Without a store, writes go to an object that answers false; without an engine,
 * the counter calls do nothing. A counter_events batch must be filled with add first, since its
 * other calls walk the list as it stands and do not empty it.
 */
#include "model/cache_support.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/logger.h"
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"

#include <QString>

namespace cache_support {

namespace {

// Writes nothing: the tables are not there before storage registers.
class no_store : public folders_cache_store
{
public:
    bool add_folder(FolderInfoCustom*, int, bool, bool) override { return false; }
    bool update_folder(FolderInfoCustom*, int, bool) override { return false; }
    bool delete_folder(long long, int, bool) override { return false; }
    bool add_file(FileInfoCustom*, int, bool, bool) override { return false; }
    bool delete_file(long long, int, bool) override { return false; }
    bool modify_file(FileInfoCustom*, int, bool) override { return false; }
    bool rename_folder(int, long long, const std::string&, bool) override { return false; }
    bool update_folder_dates(FolderInfoCustom*, int, bool) override { return false; }
    bool delete_caches_of_task(int) override { return false; }
};

// Normalises before folding, so an accented letter gives the same key whether it came as one code
// point or as a letter plus a combining accent.
QString folded(const std::string& name)
{
    return QString::fromStdString(conversions::utf8_to_utf8formc(name)).toCaseFolded();
}

} // namespace

list_manipulation_status status_of(int code, std::string message)
{
    list_manipulation_status status;
    status.code = code;
    status.message = std::move(message);
    return status;
}

std::string nfc(const std::string& text)
{
    return conversions::utf8_to_utf8formc(text);
}

std::string comparable(const std::string& path)
{
    return conversions::generic_path_to_utf8(conversions::utf8_to_path(path));
}

void log(const std::string& text, LoggingLevel level)
{
    logger::get_instance()->log(text, level, guilogging::NO_GUI);
}

std::shared_ptr<folders_cache_store> store()
{
    // Made once and shared by all callers, which is possible because it has no state.
    static const std::shared_ptr<folders_cache_store> nothing = std::make_shared<no_store>();
    auto current = folders_cache_store_slot().get();
    return current ? current : nothing;
}

std::shared_ptr<cache_engine_service> engine()
{
    return cache_engine_service_slot().get();
}

bool strictly_inside(const std::string& base, const std::string& path)
{
    // The empty base is ruled out first, so it never counts as containing a path.
    return !base.empty() && genericfilesystem::is_sub_path(base, path, false);
}

bool sibling_in_other_case(const std::string& path)
{
    const std::string name = genericfilesystem::get_file_name(path);
    const QString key = folded(name);
    const std::string nfc_name = conversions::utf8_to_utf8formc(name);
    std::vector<std::string> entries;
    genericfilesystem::list_folder(genericfilesystem::get_parent(path), entries, false);
    for (const std::string& entry : entries) {
        const std::string other = genericfilesystem::get_file_name(entry);
        // The first test skips the same name, even in another normalisation. For "Report.txt", an
        // entry "report.txt" gives true, while "Report.txt" itself does not.
        if (conversions::utf8_to_utf8formc(other) != nfc_name && folded(other) == key)
            return true;
    }
    return false;
}

bool safe_names_to(const FolderInfoCustom* folder)
{
    // The loop stops at the node without a parent, so the root's own name is not checked. A null
    // folder gives true.
    for (const FolderInfoCustom* node = folder; node != nullptr && node->parent != nullptr;
         node = node->parent)
        if (!genericfilesystem::is_safe_name(node->name))
            return false;
    return true;
}

void adopt_children(FolderInfoCustom* folder)
{
    // One level is enough: deeper nodes refer to the ids of their own parents, which this change
    // does not touch.
    for (FolderInfoCustom* child : folder->folders)
        child->parent_id = folder->id;
    for (FileInfoCustom* child : folder->files)
        child->parent_id = folder->id;
}

void counter_events::add(const std::string& path, cache_engine_service::counter_kind kind)
{
    // Empty paths are dropped, so callers may pass them. The rest are kept in form C, duplicates
    // included: a path added twice is registered twice and withdrawn twice.
    if (!path.empty())
        events_.emplace_back(conversions::utf8_to_utf8formc(path), kind);
}

void counter_events::register_all() const
{
    if (auto service = engine())
        for (const auto& event : events_)
            service->add_counter_event(task_, event.first, event.second);
}

void counter_events::withdraw_all() const
{
    // Passes the same pairs as register_all, so path and kind match what was registered.
    if (auto service = engine())
        for (const auto& event : events_)
            service->remove_counter_event(task_, event.first, event.second);
}

void counter_events::record_written() const
{
    // Only additions whose path is on the disk at this moment are recorded, so it must run after
    // the files are in place.
    if (auto service = engine())
        for (const auto& event : events_)
            if (event.second == cache_engine_service::addition &&
                (genericfilesystem::is_file(event.first) || genericfilesystem::is_directory(event.first)))
                service->own_write_done(task_, event.first);
}

} // namespace cache_support
