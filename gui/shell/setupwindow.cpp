#include "gui/shell/setupwindow.h"

#include <mutex>

namespace {
std::mutex mutex;
std::shared_ptr<setupwindow> installed;
} // namespace

void setupwindow::install(std::shared_ptr<setupwindow> window)
{
    const std::lock_guard<std::mutex> lock(mutex);
    installed = std::move(window);
}

std::shared_ptr<setupwindow> setupwindow::current()
{
    const std::lock_guard<std::mutex> lock(mutex);
    return installed;
}
