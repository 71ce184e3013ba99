/*
 * Serves the host name from a copy guarded by a mutex and refreshed through a reader and a clock
 * given at construction; the system version is a constant.
 */
#include "platform/system_info.h"

#include "platform/paths.h"

#include <chrono>
#include <climits>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

constexpr std::int64_t host_name_lifetime_ms = 5000;

} // namespace

linux_system_info::linux_system_info() : linux_system_info(kernel_host_name, steady_ms, host_name_lifetime_ms)
{
}

linux_system_info::linux_system_info(name_reader read, clock_ms now, std::int64_t lifetime_ms)
    : read_(std::move(read)), now_(std::move(now)), lifetime_ms_(lifetime_ms)
{
}

std::string linux_system_info::host_name()
{
    const std::int64_t now = now_();
    std::lock_guard<std::mutex> lock(mutex_);
    // With a lifetime of 5000, a name read at 1000 is reused up to 5999. The clock is asked before
    // the lock is taken, so `now` can lie behind a read_at_ just stored by another thread; that
    // also reads again.
    if (!read_once_ || now - read_at_ >= lifetime_ms_ || now < read_at_) {
        name_ = read_();
        read_at_ = now;
        read_once_ = true;
    }
    return name_;
}

std::string linux_system_info::kernel_host_name()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof(name) - 1) != 0)
        return std::string();
    return to_nfc(name);
}

std::int64_t linux_system_info::steady_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

os_version linux_system_info::version()
{
    return os_version{12, 0, 0};
}

} // namespace platform
