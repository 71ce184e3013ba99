/*
 * Registers five compiled-in Qt resource sets, once per process even when several threads ask
 * together.
 */
#include "resources/resources_init.h"

#include <QtCore/QtGlobal>
#include <mutex>

static void init_resources_once()
{
    Q_INIT_RESOURCE(ruved);
    Q_INIT_RESOURCE(ext);
    Q_INIT_RESOURCE(gui);
    Q_INIT_RESOURCE(links);
    Q_INIT_RESOURCE(setup);
}

void init_ruved_resources()
{
    static std::once_flag once;
    std::call_once(once, init_resources_once);
}
