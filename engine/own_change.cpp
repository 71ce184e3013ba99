#include "engine/own_change.h"

#include "engine/EventManager.h"

#include <sys/stat.h>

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
    // One look at the disk: the watcher's filter and every download ask.
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return state;
    state.present = true;
    state.size = static_cast<std::uintmax_t>(info.st_size);
    state.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return state;
}

bool own_write::stillOnDisk() const
{
    const own_write now = read(path);
    return present && now.present && now.size == size && now.modified == modified;
}
