#pragma once

#include <string>

class EventManager;

// Before a folder is deleted because the platform no longer has it, the
// local work it holds that the platform never received goes to the Trash:
// a file the task's local tree does not know or whose content differs from
// the cached one, a folder the tree does not know, an entry with a pending
// local event or recorded as a local addition. Links are never entered.
// Every entry walked is announced as a deletion counter event.
namespace folder_rescue {

struct outcome
{
    int trashed = 0; // entries moved to the Trash
    int kept = 0;    // entries the Trash refused: they must stay on disk
};

// eventText names the event in the warning of each entry sent away.
outcome rescue(int task, const std::string& folder, EventManager& coordinator, const std::string& eventText);

} // namespace folder_rescue
