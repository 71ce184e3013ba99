/*
 * Holds the process-wide message bus in one atomic pointer, which singletoncreation fills on
 * request and clears on disposal.
 */
#include "MiscClasses/msgdispatch.h"

#include "MiscClasses/singletoncreation.h"

#include <string>

std::atomic<msgdispatch*> msgdispatch::me{nullptr};

msgdispatch* msgdispatch::get_instance()
{
    return singletoncreation::get_or_create(me, [] { return new msgdispatch(); });
}

void msgdispatch::dispose()
{
    singletoncreation::dispose(me);
}
