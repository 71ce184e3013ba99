#include "platform/system_info.h"

#include "platform/paths.h"

#include <climits>
#include <unistd.h>

namespace platform {

std::string linux_system_info::host_name()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof(name) - 1) != 0)
        return std::string();
    return to_nfc(name);
}

os_version linux_system_info::version()
{
    return os_version{12, 0, 0};
}

} // namespace platform
