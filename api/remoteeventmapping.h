#pragma once

#include "model/RemoteEventEntity.h"
#include "model/rawevents.h"

#include <string>

// How the platform names the events of its stream ("action" with "type") and
// what the client makes of them: the one contract between the event stream
// and the event engine. The rows are tried in order; the first match applies.
namespace remoteeventmapping {

struct Row
{
    const char* action;
    const char* type; // null: any type
    RemoteEventEntity::EventType event_type;
    RemoteEventEntity::SpecialType special_type;
    bool priority;
    int task_id;
    const char* label; // shown in the event's log line
    // An order of the platform to this client (pause, restart, re-initialise, ...).
    bool command;
};

// The row for a pair; null when no row matches (the event stays type None).
const Row* find(const std::string& action, const std::string& type);

// The first-generation numbering read by the presync pipeline; false when the
// pair has no record there.
bool find_raw(const std::string& action, const std::string& type, raweventtype::raweventtype& out);

} // namespace remoteeventmapping
