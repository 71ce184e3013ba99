/*
 * Implements the value type for one local change: how it gets its id, how its attempt budget is
 * spent or restored, and how it is written in the log. An event may be tried while its attempts
 * are below its maximum, and the methods here steer retries by moving those two numbers. Ids come
 * from one atomic counter, so threads can create events at the same time without sharing an id.
 */
#include "engine/LocalEventEntity.h"

#include <atomic>

namespace {

std::atomic<unsigned long long> local_id_counter{1};

std::string type_name(LocalEventEntity::EventType type, bool file)
{
    const char* kind = file ? "_file" : "_dir";
    switch (type) {
    case LocalEventEntity::Add:
        return std::string("add") + kind;
    case LocalEventEntity::Modify:
        return std::string("mod") + kind;
    case LocalEventEntity::Delete:
        return "del_elem";
    case LocalEventEntity::Move:
        return std::string("mv") + kind;
    case LocalEventEntity::Lock:
        return "lock";
    case LocalEventEntity::Unlock:
        return "unlock";
    case LocalEventEntity::IgnoreAdd:
        return std::string("ignore_add") + kind;
    case LocalEventEntity::IgnoreDelete:
        return "ignore_del";
    case LocalEventEntity::ForceAdd:
        return std::string("force_add") + kind;
    case LocalEventEntity::Unknown:
        return "unknown";
    }
    // Reached when the value is none of the enumerators, for example after a cast from an integer.
    return "???";
}

// The letter is picked by position, so the table must keep the order of Src: Watcher is 1 and
// gives W-, Generated is 7 and gives G-. Values outside 1 to 7 give X-.
const char* source_letter(LocalEventEntity::Src src)
{
    static const char* const letters[] = {"W-", "U-", "C-", "Z-", "A-", "S-", "G-"};
    const unsigned value = src;
    return value >= 1 && value <= 7 ? letters[value - 1] : "X-";
}

} // namespace

LocalEventEntity::LocalEventEntity(Src src) : src_(src), eventId_(getId()) {}

// Takes the id it is given and draws none from the counter; the source keeps its default, Watcher.
LocalEventEntity::LocalEventEntity(int taskId, unsigned long long eventId, bool processed)
    : taskId_(taskId), eventId_(eventId), processed_(processed)
{
}

void LocalEventEntity::setEventType(EventType type)
{
    type_ = type;
    // The maximum goes back to the default, but attempts already made still count.
    maxAttempts_ = DEFAULT_MAX_ATTEMPTS;
}

void LocalEventEntity::setEventType(raweventtype::raweventtype type)
{
    const int code = static_cast<int>(type);
    // Any other code leaves the type as it was.
    if (code >= 0 && code <= 2)
        type_ = static_cast<EventType>(code);
    maxAttempts_ = DEFAULT_MAX_ATTEMPTS;
}

void LocalEventEntity::dropEvent()
{
    // Using up the budget makes isValidEvent false, so the event is not tried again.
    attempts_ = maxAttempts_;
    processed_ = true;
}

void LocalEventEntity::resetEventAttempt()
{
    processed_ = false;
    attempts_ = 0;
    holdWaits_ = 0;
}

void LocalEventEntity::spendWaitInsteadOfAttempt()
{
    // Undoes the addAttempt made before the try: 3 attempts become 2 and one wait is added. The
    // test keeps the count from going negative.
    if (attempts_ > 0)
        --attempts_;
    ++holdWaits_;
}

std::string LocalEventEntity::toString() const
{
    std::string text = "type=" + type_name(type_, isFile_);
    text += " id=";
    text += source_letter(src_);
    text += std::to_string(eventId_);
    text += " parent=";
    text += parentId_ == 0 ? std::string("?") : std::to_string(parentId_);
    text += " source=\"" + sourcePath_ + "\"";
    if (type_ == Move)
        text += " dest=\"" + destPath_ + "\"";
    return text;
}

unsigned long long LocalEventEntity::getId()
{
    return local_id_counter.fetch_add(1);
}
