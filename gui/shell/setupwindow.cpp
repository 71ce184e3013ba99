/*
 * Keeps the one shared slot, created on the first call.
 */
#include "gui/shell/setupwindow.h"

serviceslot<setupwindow>& setupwindow_slot()
{
    static serviceslot<setupwindow> slot;
    return slot;
}
