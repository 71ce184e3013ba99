#pragma once
// The program's end of the slot, through the program's own slot primitives,
// answering batches as a test wants.
#include "ipc/appgroupbatch.h"
#include "ipc/appgroupcontainer.h"
#include "ipc/appgroupregion.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace extensiontest {

class slot_peer
{
public:
    slot_peer()
    {
        const std::string container = appgroupcontainer::prepare();
        std::string why;
        mapped = !container.empty() &&
                 region.map(appgroupcontainer::ipc_folder(container) + "/" + appgroupregion::file_name, why);
    }

    // The next request batch, waited for up to `limit`.
    std::optional<std::string> next_batch(std::chrono::milliseconds limit = std::chrono::seconds(2))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            std::string payload;
            if (appgroupregion::take_locked(region, appgroupregion::side::program, payload))
                return payload;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return std::nullopt;
    }

    bool reply(const std::string& message)
    {
        return appgroupregion::put(region, message) == appgroupregion::put_result::written;
    }

    appgroupregion::mapping region;
    bool mapped = false;
};

} // namespace extensiontest
