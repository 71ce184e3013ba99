#pragma once

// Helpers for the tests of the disk protections: back ends to run a case on,
// a write counter, a volume without extended attributes, and a runner that
// makes one step as an unprivileged user.

#include "platform/acl_identity.h"
#include "platform/memory_acl_store.h"
#include "platform/services.h"
#include "platform/xattr_acl_store.h"
#include "tests/support/unprivileged.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace acltest {

// Counts the list writes that reach the store it wraps.
class counting_store : public platform::acl_store
{
public:
    explicit counting_store(std::shared_ptr<platform::acl_store> inner) : inner_(std::move(inner)) {}
    bool read_acl(const std::string& path, std::vector<platform::acl_ace>& entries) override
    {
        return inner_->read_acl(path, entries);
    }
    bool write_acl(const std::string& path, const std::vector<platform::acl_ace>& entries) override
    {
        ++writes;
        return inner_->write_acl(path, entries);
    }
    bool has_immutable_flag(const std::string& path, bool& is_set) override
    {
        return inner_->has_immutable_flag(path, is_set);
    }
    bool set_immutable_flag(const std::string& path, bool on) override
    {
        return inner_->set_immutable_flag(path, on);
    }
    std::shared_ptr<platform::acl_store> inner() const { return inner_; }

    std::atomic<int> writes{0};

private:
    std::shared_ptr<platform::acl_store> inner_;
};

// Installs a store for the scope and puts the real one back after.
class scoped_store
{
public:
    explicit scoped_store(std::shared_ptr<platform::acl_store> store) { platform::services().set_acl(store); }
    ~scoped_store() { platform::services().set_acl(std::make_shared<platform::xattr_acl_store>()); }
};

inline platform::acl_ace ace(int tag, bool group, const std::string& owner, std::uint32_t perms)
{
    platform::acl_ace entry;
    entry.tag = tag;
    entry.perms = perms;
    const bool known = group ? platform::group_qualifier(owner, entry.qualifier)
                             : platform::user_qualifier(owner, entry.qualifier);
    EXPECT_TRUE(known) << owner;
    return entry;
}

inline platform::acl_ace everyone_deny(std::uint32_t perms)
{
    return ace(platform::ACL_EXTENDED_DENY, true, "everyone", perms);
}

// A ramfs (no extended attributes at all) mounted for the scope; `ok()` is
// false where mounting is not allowed.
class volume_without_xattrs
{
public:
    explicit volume_without_xattrs(const std::string& where) : where_(where)
    {
        ::mkdir(where.c_str(), 0755);
        mounted_ = ::mount("none", where.c_str(), "ramfs", 0, "mode=0755") == 0;
    }
    ~volume_without_xattrs()
    {
        if (mounted_)
            ::umount2(where_.c_str(), MNT_DETACH);
    }
    volume_without_xattrs(const volume_without_xattrs&) = delete;
    volume_without_xattrs& operator=(const volume_without_xattrs&) = delete;
    bool ok() const { return mounted_; }

private:
    std::string where_;
    bool mounted_ = false;
};

using ruvedtest::run_unprivileged;

} // namespace acltest
