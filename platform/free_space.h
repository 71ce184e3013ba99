#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Free bytes of the volume that holds a path.
class free_space_service
{
public:
    virtual ~free_space_service() = default;
    virtual bool free_space(const std::string& path, std::uint64_t& bytes) = 0;
};

// statvfs: the bytes available to an unprivileged user.
class linux_free_space : public free_space_service
{
public:
    bool free_space(const std::string& path, std::uint64_t& bytes) override;
};

} // namespace platform
