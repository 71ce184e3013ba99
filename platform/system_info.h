#pragma once

#include <string>

namespace platform {

struct os_version
{
    int major = 0;
    int minor = 0;
    int patch = 0;
};

// Host name and the system version the program reasons about.
class system_info_service
{
public:
    virtual ~system_info_service() = default;
    // NFC; "" when the system has none.
    virtual std::string host_name() = 0;
    virtual os_version version() = 0;
};

class linux_system_info : public system_info_service
{
public:
    std::string host_name() override;
    // The version rules of the program were written for macOS releases; Linux
    // reports one that every rule treats as current.
    os_version version() override;
};

} // namespace platform
