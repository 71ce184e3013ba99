#pragma once

#include "model/rawevents.h"

#include <string>

// One change seen on the local disk, or a local action the client wants
// carried out on the platform. A plain copyable value: a process-wide id, an
// attempt budget and a handled flag.
class LocalEventEntity
{
public:
    enum Src : unsigned char
    {
        Watcher = 1,
        Unused2 = 2,
        CacheCompare = 3,
        Counter = 4,
        LockRequest = 5,
        Unused6 = 6,
        Generated = 7
    };

    enum EventType : int
    {
        Add = 0,
        Modify = 1,
        Delete = 2,
        Move = 3,
        Lock = 4,
        Unlock = 5,
        IgnoreAdd = 6,
        IgnoreDelete = 7,
        ForceAdd = 8,
        Unknown = 9
    };

    static constexpr int DEFAULT_MAX_ATTEMPTS = 10;

    explicit LocalEventEntity(Src src);
    LocalEventEntity(int taskId, unsigned long long eventId, bool processed);

    Src getSrcType() const { return src_; }
    int getTaskId() const { return taskId_; }
    void setTaskId(int id) { taskId_ = id; }
    unsigned long long getEventId() const { return eventId_; }
    void setEventId(unsigned long long id) { eventId_ = id; }
    bool getStatus() const { return processed_; }
    void setStatus(bool processed) { processed_ = processed; }
    const std::string& getSourcePath() const { return sourcePath_; }
    void setSourcePath(std::string path) { sourcePath_ = std::move(path); }
    const std::string& getDestPath() const { return destPath_; }
    void setDestPath(std::string path) { destPath_ = std::move(path); }
    long long getParentId() const { return parentId_; }
    void setParentId(long long id) { parentId_ = id; }
    EventType getEventType() const { return type_; }
    // Also gives back the full attempt budget.
    void setEventType(EventType type);
    // First-generation codes 0, 1 and 2 map onto Add, Modify and Delete.
    void setEventType(raweventtype::raweventtype type);
    int getMaxAttempt() const { return maxAttempts_; }
    void setMaxAttempt(int max) { maxAttempts_ = max; }
    int getNumberOfAttempt() const { return attempts_; }
    bool isManualLock() const { return manualLock_; }
    void setIsManualLock(bool manual) { manualLock_ = manual; }
    bool mustCheckVersion() const { return checkVersion_; }
    void setCheckVersion(bool check) { checkVersion_ = check; }
    bool isFile() const { return isFile_; }
    void setIsFile(bool file) { isFile_ = file; }
    long long getFolderId() const { return folderId_; }
    void setFolderId(long long id) { folderId_ = id; }
    bool isProcess() const { return isProcess_; }
    void setIsProcess(bool process) { isProcess_ = process; }
    bool isInitEvent() const { return init_; }
    void setIsInitEvent(bool init) { init_ = init; }
    unsigned long long getTime() const { return time_; }
    void setTime(unsigned long long ms) { time_ = ms; }
    int getTransferId() const { return transferId_; }
    void setTransferId(int id) { transferId_ = id; }
    // Result code of the platform client (its ApiResponse values).
    void setErrorValue(int value) { errorValue_ = value; }
    int getErrorValue() const { return errorValue_; }

    void addAttempt() { ++attempts_; }
    bool isValidEvent() const { return attempts_ < maxAttempts_; }
    void dropEvent();
    void resetEventAttempt();
    // A try refused only because another operation of the client held the
    // path waits for that hold to end: the try counts as a wait, not an attempt.
    void spendWaitInsteadOfAttempt();
    int getHoldWaits() const { return holdWaits_; }
    // The local path whose hold refused the last try; empty when none did.
    const std::string& getHeldPath() const { return heldPath_; }
    void setHeldPath(std::string path) { heldPath_ = std::move(path); }
    // Tries spaced out because the platform failed or did not answer: each
    // waits twice as long as the one before.
    int getSpacedRetries() const { return spacedRetries_; }
    void addSpacedRetry() { ++spacedRetries_; }

    // The one-line form of every log line that names the event, such as
    // type=mv_file id=W-42 parent=? source="/a" dest="/b".
    std::string toString() const;

    // Process-wide counter: returns its value, then adds one (first value 1).
    static unsigned long long getId();

private:
    Src src_ = Watcher;
    int taskId_ = -1;
    unsigned long long eventId_ = 0;
    bool processed_ = false;
    std::string sourcePath_;
    std::string destPath_;
    long long parentId_ = 0;
    EventType type_ = Unknown;
    int maxAttempts_ = DEFAULT_MAX_ATTEMPTS;
    int attempts_ = 0;
    bool manualLock_ = false;
    bool checkVersion_ = false;
    bool isFile_ = false;
    long long folderId_ = 0;
    bool isProcess_ = false;
    bool init_ = false;
    unsigned long long time_ = 0;
    int transferId_ = 0;
    int errorValue_ = 0;
    int holdWaits_ = 0;
    std::string heldPath_;
    int spacedRetries_ = 0;
};
