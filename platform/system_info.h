#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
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
    using name_reader = std::function<std::string()>;
    using clock_ms = std::function<std::int64_t()>;

    linux_system_info();
    // Every request names the computer: the name read is reused for
    // `lifetime_ms` rather than asked of the kernel each time.
    linux_system_info(name_reader read, clock_ms now, std::int64_t lifetime_ms);

    std::string host_name() override;
    // The version rules of the program were written for macOS releases; Linux
    // reports one that every rule treats as current.
    os_version version() override;

private:
    static std::string kernel_host_name();
    static std::int64_t steady_ms();

    const name_reader read_;
    const clock_ms now_;
    const std::int64_t lifetime_ms_;
    std::mutex mutex_;
    std::string name_;
    std::int64_t read_at_ = 0;
    bool read_once_ = false;
};

} // namespace platform
