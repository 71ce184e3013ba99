#include "engine/own_change.h"

#include "engine/EventManager.h"

#include <chrono>
#include <filesystem>
#include <system_error>

void announceOwnChange(EventManager* manager, int task, const std::string& path,
                       LocalEventEntity::EventType type, bool add)
{
    LocalEventEntity counter(LocalEventEntity::Counter);
    counter.setTaskId(task);
    counter.setSourcePath(path);
    counter.setEventType(type);
    if (add)
        manager->addCounterEvent(counter);
    else
        manager->removeCounterEvent(counter);
}

own_write own_write::read(const std::string& path)
{
    own_write state;
    state.path = path;
    std::error_code error;
    const std::filesystem::path file(path);
    const std::filesystem::file_time_type modified = std::filesystem::last_write_time(file, error);
    if (error)
        return state;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error)
        return state;
    state.present = true;
    state.size = size;
    state.modified = static_cast<std::int64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count());
    return state;
}

bool own_write::stillOnDisk() const
{
    const own_write now = read(path);
    return present && now.present && now.size == size && now.modified == modified;
}
