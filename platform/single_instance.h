#pragma once

#include <memory>
#include <string>

class QLockFile;

namespace platform {

// One running instance per user.
class instance_service
{
public:
    virtual ~instance_service() = default;
    // Takes the instance lock for the life of the process; false when another
    // running process holds it.
    virtual bool acquire() = 0;
    // True when another running process holds the lock.
    virtual bool held_elsewhere() = 0;
    virtual void release() = 0;
};

// A QLockFile in the private temporary folder.
class lockfile_instance : public instance_service
{
public:
    explicit lockfile_instance(std::string lock_path = std::string());
    ~lockfile_instance() override;
    bool acquire() override;
    bool held_elsewhere() override;
    void release() override;
    const std::string& lock_path() const { return path_; }

private:
    std::string path_;
    std::unique_ptr<QLockFile> lock_;
};

} // namespace platform
