/*
 * Passes the relevance question to TaskManager, carrying the caller's int code in and out as an
 * ApiResponse.
 */
#include "engine/client_neighbours.h"

#include "storage/TaskManager.h"

bool client_platform_access::folder_in_task(const remote_ptr& event, int& answer)
{
    ApiResponse code = static_cast<ApiResponse>(answer);
    const bool found = TaskManager::getInstance()->folderIsInTaskAndAccessible(event, code);
    answer = code;
    return found;
}
