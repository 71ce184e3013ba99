#include "ipc/localhelpers.h"

#include <atomic>

namespace {
std::atomic<bool>& switch_value()
{
    static std::atomic<bool> on{false};
    return on;
}
} // namespace

bool localhelpers::enabled()
{
    return switch_value().load();
}

void localhelpers::set_enabled(bool on)
{
    switch_value().store(on);
}
