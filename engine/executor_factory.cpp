#include "engine/executor_factory.h"

#include "engine/EventWorker.h"

#include <mutex>

namespace executor_factory {
namespace {

std::mutex& guard()
{
    static std::mutex mutex;
    return mutex;
}

factory& current()
{
    static factory installedFactory;
    return installedFactory;
}

} // namespace

void install(factory make)
{
    std::lock_guard<std::mutex> lock(guard());
    current() = std::move(make);
}

bool installed()
{
    std::lock_guard<std::mutex> lock(guard());
    return static_cast<bool>(current());
}

std::unique_ptr<EventWorker> make(QObject* parent)
{
    factory chosen;
    {
        std::lock_guard<std::mutex> lock(guard());
        chosen = current();
    }
    if (chosen)
        return chosen(parent);
    return std::make_unique<EventWorker>(true, parent);
}

} // namespace executor_factory
