/*
 * Keeps access lists and immutable flags in a map by path, with one mutex taken by every public
 * method. Reads and writes of lists, and setting the flag, go through writable_item(), which
 * refuses unknown paths, links and any path while lists are unsupported.
 */
#include "platform/memory_acl_store.h"

namespace platform {

void memory_acl_store::add_item(const std::string& path, kind type)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Adding a path again replaces the item and drops its list and flag.
    items_[path] = item{type, false, {}, false};
}

void memory_acl_store::set_lists_supported(bool supported)
{
    std::lock_guard<std::mutex> lock(mutex_);
    supported_ = supported;
}

// The caller must hold mutex_ and keep it while using the pointer.
memory_acl_store::item* memory_acl_store::writable_item(const std::string& path)
{
    const auto found = items_.find(path);
    if (!supported_ || found == items_.end() || found->second.type == kind::link)
        return nullptr;
    return &found->second;
}

bool memory_acl_store::read_acl(const std::string& path, std::vector<acl_ace>& entries)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const item* found = writable_item(path);
    if (found == nullptr || !found->has_list)
        return false;
    entries = found->entries;
    return true;
}

bool memory_acl_store::write_acl(const std::string& path, const std::vector<acl_ace>& entries)
{
    std::lock_guard<std::mutex> lock(mutex_);
    item* found = writable_item(path);
    if (found == nullptr)
        return false;
    // Writing an empty list removes it, so the next read_acl() returns false.
    found->has_list = !entries.empty();
    found->entries = entries;
    return true;
}

bool memory_acl_store::has_immutable_flag(const std::string& path, bool& is_set)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Looked up directly, so a link's flag can be read though not set.
    const auto found = items_.find(path);
    if (!supported_ || found == items_.end())
        return false;
    is_set = found->second.immutable;
    return true;
}

bool memory_acl_store::set_immutable_flag(const std::string& path, bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    item* found = writable_item(path);
    if (found == nullptr)
        return false;
    found->immutable = on;
    return true;
}

} // namespace platform
