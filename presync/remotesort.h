#pragma once

#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "model/folders_results.h"

#include <cstdint>
#include <string>

class rawremoteevent;

// What the sorter's remote handlers share: their log lines, the delete
// option of the moment, the hand-over of an event id and the paths they
// hold in the busy-path registry.
namespace remotesort {

// Ids and event ids as the log lines print them.
std::string id_text(std::int64_t id);
std::string id_text(std::uint64_t id);
inline std::string task_text(int task)
{
    return std::to_string(task);
}

template <typename... Args> void keyed(const char* key, LoggingLevel level, const Args&... args)
{
    logger::get_instance()->log(
        internationalizationmanager::get_instance()->get_translation_for(key, args...), level,
        guilogging::NO_GUI);
}
void plain(const std::string& text, LoggingLevel level = LoggingLevel::INFO);

// Deletions go to the trash when the user asked for it.
delete_option::delete_option delete_option_now();

// The follow-up carries the event id from now on.
void hand_over(rawremoteevent* event);
// A new raw remote event of the same id, target and task, with the given
// type and parent, queued; then the hand-over.
void requeue(rawremoteevent* event, int type, std::int64_t parent_id);

// A path held in the busy-path registry, released on every way out.
class held_path
{
public:
    held_path() = default;
    ~held_path();
    held_path(const held_path&) = delete;
    held_path& operator=(const held_path&) = delete;
    // False when the path (a parent or a child) is busy.
    bool take(const std::string& path, int reason);
    void release();

private:
    std::string path_;
};

} // namespace remotesort
