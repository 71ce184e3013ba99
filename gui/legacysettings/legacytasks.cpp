#include "gui/legacysettings/legacytasks.h"

#include <mutex>

namespace legacytasks {

namespace {

std::mutex control_mutex;
std::shared_ptr<task_control>& control_slot()
{
    static std::shared_ptr<task_control> held;
    return held;
}

} // namespace

void install(std::shared_ptr<task_control> control)
{
    std::lock_guard<std::mutex> lock(control_mutex);
    control_slot() = std::move(control);
}

std::shared_ptr<task_control> current()
{
    std::lock_guard<std::mutex> lock(control_mutex);
    return control_slot();
}

} // namespace legacytasks
