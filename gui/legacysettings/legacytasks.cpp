/*
 * Holds the shared slot for the task control, created on first use.
 */
#include "gui/legacysettings/legacytasks.h"

namespace legacytasks {

serviceslot<task_control>& task_control_slot()
{
    static serviceslot<task_control> slot;
    return slot;
}

} // namespace legacytasks
