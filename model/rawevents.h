#pragma once

#include "model/eventcommonbase.h"

#include <cstdint>
#include <string>

namespace raweventtype {
// One numbering for local and remote raw events.
enum raweventtype : int
{
    created_local = 0,
    modified_local = 1,
    deleted_local = 2,
    created_remote_file = 3,
    created_remote_folder = 4,
    modified_remote_file = 5,
    modified_remote_folder = 6,
    deleted_remote_file = 7,
    deleted_remote_folder = 8,
    locked_local_file = 9,
    unlocked_local_file = 10,
    locked_remote_file = 11,
    unlocked_remote_file = 12,
    ignore_created_local = 13,
    ignore_deleted_local = 14,
    bug_report_request = 15,
    created_rights = 16,
    modified_rights = 17,
    deleted_rights = 18,
    delete_user = 19,
    delete_user_content = 20,
    file_upload_request = 21,
    clean_rights = 22,
    reset_rights = 23
};
} // namespace raweventtype

// One event of the platform's event list, copied per task.
class rawremoteevent : public raweventbase
{
public:
    rawremoteevent() = default;

    int get_task_id() override { return task_id; }
    int get_type() override { return type; }

    std::uint64_t event_id = 0;
    int type = raweventtype::created_remote_file;
    std::int64_t target_id = 0;
    std::int64_t parent_id = 0;
    int task_id = 0;
    // For an upload request, the event's own type text instead.
    std::string author;
};

// One change in a task's local folder.
class rawlocalevent : public raweventbase
{
public:
    rawlocalevent(const std::string& path, int type, int task_id);

    int get_task_id() override { return task_id; }
    int get_type() override { return type; }

    int type;
    std::uint64_t event_id = 0;
    std::string path;
    int task_id;
};
