#pragma once

#include "platform/acl_store.h"

#include <map>
#include <mutex>

namespace platform {

// An in-memory volume for tests: only the items added exist; it can act as a
// volume without lists.
class memory_acl_store : public acl_store
{
public:
    enum class kind
    {
        file,
        folder,
        link
    };

    void add_item(const std::string& path, kind type);
    void set_lists_supported(bool supported);

    bool read_acl(const std::string& path, std::vector<acl_ace>& entries) override;
    bool write_acl(const std::string& path, const std::vector<acl_ace>& entries) override;
    bool has_immutable_flag(const std::string& path, bool& is_set) override;
    bool set_immutable_flag(const std::string& path, bool on) override;

private:
    struct item
    {
        kind type = kind::file;
        bool has_list = false;
        std::vector<acl_ace> entries;
        bool immutable = false;
    };
    // Null when the path is no item that can carry a list.
    item* writable_item(const std::string& path);

    mutable std::mutex mutex_;
    std::map<std::string, item> items_;
    bool supported_ = true;
};

} // namespace platform
