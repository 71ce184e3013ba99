/*
 * Holds the state of one remote event: its identity, its target, and the counters that decide
 * whether it is still to be tried. Construction draws a process-wide number, which a copy shares
 * with its source. Setting the type also sets the attempt limit and the type flags; after that,
 * dropping, resetting and waiting move the attempt counter and the processed flag. The text form
 * combines source, id and type into one line.
 */
#include "model/RemoteEventEntity.h"

#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"

namespace {
// Starts at 0 in each process, so these numbers identify an event only within one run.
std::atomic<unsigned long long> remote_guid_counter{0};
const QString RETRY_DATE_FORMAT = QStringLiteral("dd/MM/yyyy");
} // namespace

RemoteEventEntity::RemoteEventEntity(Src src) : QObject(nullptr), guid_(getGuid()), src_(src) {}

// QObject cannot be copied, so the copy gets a fresh QObject with no parent and no connections,
// and the event's fields are copied one by one.
RemoteEventEntity::RemoteEventEntity(const RemoteEventEntity& other)
    : QObject(nullptr), guid_(other.guid_), src_(other.src_)
{
    copy(other);
}

RemoteEventEntity& RemoteEventEntity::operator=(const RemoteEventEntity& other)
{
    if (this != &other)
        copy(other);
    return *this;
}

// Both the copy constructor and assignment rely on this list: a field added to the class but not
// here is silently left out of copies.
void RemoteEventEntity::copy(const RemoteEventEntity& o)
{
    guid_ = o.guid_;
    src_ = o.src_;
    eventId_ = o.eventId_;
    targetId_ = o.targetId_;
    parentId_ = o.parentId_;
    // The flag is atomic and has no copy assignment, so its value is read out first.
    processed_ = o.processed_.load();
    authorId_ = o.authorId_;
    type_ = o.type_;
    specialType_ = o.specialType_;
    errorType_ = o.errorType_;
    taskId_ = o.taskId_;
    priority_ = o.priority_;
    checkVersion_ = o.checkVersion_;
    relatedEventId_ = o.relatedEventId_;
    init_ = o.init_;
    ignoreConflict_ = o.ignoreConflict_;
    fileName_ = o.fileName_;
    fullPath_ = o.fullPath_;
    parentFolderPath_ = o.parentFolderPath_;
    firstTypeFlag_ = o.firstTypeFlag_;
    secondTypeFlag_ = o.secondTypeFlag_;
    isProcess_ = o.isProcess_;
    errorNotified_ = o.errorNotified_;
    attempts_ = o.attempts_;
    maxAttempts_ = o.maxAttempts_;
    transferId_ = o.transferId_;
    displayNotification_ = o.displayNotification_;
    hide_ = o.hide_;
    delayed_ = o.delayed_;
    retryCounter_ = o.retryCounter_;
    lastRetryDate_ = o.lastRetryDate_;
    options_ = o.options_;
    target_ = o.target_;
    relatedSyncChange_ = o.relatedSyncChange_;
    holdWaits_ = o.holdWaits_;
    heldPath_ = o.heldPath_;
    holdKind_ = o.holdKind_;
}

// Handled also uses up the attempts through dropEvent. Passing false clears only the processed
// flag and leaves the attempts spent; resetEventAttempt restores both.
void RemoteEventEntity::setStatus(bool handled)
{
    processed_ = handled;
    if (handled)
        dropEvent();
}

void RemoteEventEntity::setEventType(EventType type)
{
    type_ = type;
    // Any limit set earlier is replaced, so a custom limit has to be set after the type.
    maxAttempts_ = DEFAULT_MAX_ATTEMPTS;
    switch (type) {
    case AddDir:
    case ModDir:
    case DelDir:
    case AddRights:
    case ModRights:
    case DelRights:
    case DelUser:
    case DelUserContent:
        // This group and the lock group leave secondTypeFlag_ as it was; types that reach the
        // default case keep both flags.
        firstTypeFlag_ = false;
        break;
    case Lock:
    case Unlock:
        firstTypeFlag_ = true;
        break;
    case Report:
    case CleanRights:
    case ResetRights:
        firstTypeFlag_ = false;
        secondTypeFlag_ = true;
        break;
    case UploadRequest:
        firstTypeFlag_ = true;
        secondTypeFlag_ = true;
        break;
    default:
        break;
    }
}

void RemoteEventEntity::setIsDelayedEvent(bool delayed)
{
    // An event without an id ignores the call, so the id must be set before the event is delayed.
    if (eventId_ != 0)
        delayed_ = delayed;
}

void RemoteEventEntity::dropEvent()
{
    // Attempts are raised to the limit as well, so the event counts as exhausted by either
    // measure.
    attempts_ = maxAttempts_;
    processed_ = true;
}

void RemoteEventEntity::resetEventAttempt()
{
    processed_ = false;
    attempts_ = 0;
    delayed_ = false;
    holdWaits_ = 0;
}

void RemoteEventEntity::spendWaitInsteadOfAttempt()
{
    // Gives back the attempt already counted and records a wait instead: 3 attempts and 0 waits
    // become 2 and 1. The test keeps the counter from going below zero.
    if (attempts_ > 0)
        --attempts_;
    ++holdWaits_;
}

std::string RemoteEventEntity::getLastRetryDateStr() const
{
    if (lastRetryDate_.isNull())
        return std::string();
    // Only the local day is kept, so a retry at 14:30 reads back through setLastRetryDateStr as
    // midnight of that day.
    return lastRetryDate_.toLocalTime().date().toString(RETRY_DATE_FORMAT).toStdString();
}

void RemoteEventEntity::setLastRetryDateStr(const std::string& text)
{
    const QDate day = QDate::fromString(QString::fromStdString(text), RETRY_DATE_FORMAT);
    // Text that does not parse, the empty string included, gives a null date, which
    // getLastRetryDateStr turns back into an empty string.
    lastRetryDate_ = day.isValid() ? QDateTime(day, QTime(0, 0), Qt::LocalTime) : QDateTime();
}

FileInfoCustom* RemoteEventEntity::getFileTarget() const
{
    // Null when there is no target or it is not a file, so callers can use the result as a type
    // test. The event keeps its hold on the target.
    return dynamic_cast<FileInfoCustom*>(target_.get());
}

FolderInfoCustom* RemoteEventEntity::getFolderTarget() const
{
    return dynamic_cast<FolderInfoCustom*>(target_.get());
}

std::string RemoteEventEntity::typeText(int type)
{
    switch (type) {
    case AddFile:
        return "add_file";
    case ModFile:
        return "mod_file";
    case DelFile:
        return "del_file";
    case AddDir:
        return "add_dir";
    case ModDir:
        return "mod_dir";
    case DelDir:
        return "del_dir";
    case Lock:
        return "lock";
    case Unlock:
        return "unlock";
    case Report:
        return "report";
    case AddRights:
        return "add_rights";
    case ModRights:
        return "mod_rights";
    case DelRights:
        return "del_rights";
    case DelUser:
        return "del_usr";
    default:
        // Types without a word here, such as UploadRequest, appear as their number.
        return std::to_string(type);
    }
}

std::string RemoteEventEntity::toString() const
{
    if (type_ == SyncTypeChanged)
        return "type=changement_synchro";
    if (type_ == DatabaseCheck)
        return "type=analyse_BDD";
    // Stays "x-" for a source that no case below names.
    const char* prefix = "x-";
    switch (src_) {
    case Generated:
        prefix = "g-";
        break;
    case SelectiveSync:
        prefix = "s-";
        break;
    case Platform:
        prefix = "";
        break;
    case InitialComparison:
        prefix = "i-";
        break;
    case CacheCompare:
        prefix = "c-";
        break;
    }
    std::string text = "id=";
    text += prefix;
    // Without a positive event id the process-wide number stands in. A Generated AddDir with
    // number 7, target 12 and no parent reads "id=g-7 type=add_dir cible=12 parent=?".
    text += eventId_ > 0 ? std::to_string(eventId_) : std::to_string(guid_);
    text += " type=";
    text += typeText(type_);
    text += " cible=";
    text += std::to_string(targetId_);
    text += " parent=";
    text += parentId_ == 0 ? std::string("?") : std::to_string(parentId_);
    return text;
}

unsigned long long RemoteEventEntity::getGuid()
{
    // The atomic add returns the value before the increment, so threads creating events at once
    // get different numbers, the first being 0.
    return remote_guid_counter.fetch_add(1);
}
