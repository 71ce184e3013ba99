#pragma once

#include <string>
#include <vector>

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

// What stays of a folder the platform deleted when it held local work.
struct kept_work
{
    std::vector<std::string> folders; // the folders above that work, outermost first
    std::vector<std::string> entries; // the work itself, where it was, each folder before its content
    int refused = 0;                  // entries the platform had that could not be deleted
};

// The same judgement of the folder's content, but the platform can only
// delete what it had: the local work stays where it is, with the folders
// above it, and the rest of the folder is deleted for good, each deletion
// announced; links in a folder that stays stay too (never sent). With no such work nothing is deleted: every
// entry walked is announced and the caller deletes the folder whole.
kept_work keep_local_work(int task, const std::string& folder, EventManager& coordinator,
                          const std::string& eventText);

} // namespace folder_rescue
