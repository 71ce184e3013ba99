/*
 * Takes an executor from the maker installed in one process-wide slot, and builds the default one
 * itself when the slot is empty.
 */
#include "engine/executor_factory.h"

#include "engine/EventWorker.h"

namespace executor_factory {

serviceslot<executor_maker>& executor_maker_slot()
{
    static serviceslot<executor_maker> slot;
    return slot;
}

std::unique_ptr<EventWorker> make(QObject* parent)
{
    if (const std::shared_ptr<executor_maker> chosen = executor_maker_slot().get())
        return chosen->make(parent);
    return std::make_unique<EventWorker>(true, parent);
}

} // namespace executor_factory
