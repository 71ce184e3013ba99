#include "engine/executor_factory.h"

#include "engine/EventWorker.h"
#include "model/valueslot.h"

namespace executor_factory {
namespace {

valueslot<factory>& slot()
{
    static valueslot<factory> installed;
    return installed;
}

} // namespace

void install(factory make)
{
    slot().set(std::move(make));
}

bool installed()
{
    return static_cast<bool>(slot().get());
}

std::unique_ptr<EventWorker> make(QObject* parent)
{
    if (const factory chosen = slot().get())
        return chosen(parent);
    return std::make_unique<EventWorker>(true, parent);
}

} // namespace executor_factory
