#include "engine/client_neighbours.h"

#include "storage/TaskManager.h"

bool client_platform_access::folder_in_task(const remote_ptr& event, int& answer)
{
    return TaskManager::getInstance()->folderIsInTaskAndAccessible(event, answer);
}
