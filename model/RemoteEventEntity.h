#pragma once

#include <QDateTime>
#include <QFlags>
#include <QObject>
#include <atomic>
#include <memory>
#include <string>

class BaseFileInfo;
class FileInfoCustom;
class FolderInfoCustom;

// One change on the platform (or an order of the platform), as the engine and
// the event table of config.db carry it. Plain data with a few rules: a
// process-wide guid, an attempt budget and a handled flag.
class RemoteEventEntity : public QObject
{
public:
    enum Src : unsigned char
    {
        Generated = 1,
        SelectiveSync = 2,
        Platform = 3,
        InitialComparison = 4,
        CacheCompare = 5
    };

    enum EventType : int
    {
        AddFile = 3,
        ModFile = 4,
        DelFile = 5,
        AddDir = 6,
        ModDir = 7,
        DelDir = 8,
        Lock = 11,
        Unlock = 12,
        Report = 15,
        AddRights = 16,
        ModRights = 17,
        DelRights = 18,
        DelUser = 19,
        DelUserContent = 20,
        ModUser = 21,
        UploadRequest = 22,
        CleanRights = 23,
        ResetRights = 24,
        Reinit = 25,
        FullReinit = 26,
        InternalPartialSync = 27,
        PartialSync = 28,
        LocalPartialSync = 29,
        Restart = 31,
        Pause = 32,
        DeleteTempFiles = 33,
        None = 34,
        SyncTypeChanged = 35,
        DatabaseCheck = 36
    };

    enum SpecialType : int
    {
        NoSpecial = 0,
        BugReport = 1,
        ReinitBoth = 2,
        ReinitRemote = 3,
        ReinitLocal = 4,
        RecursivePartialSync = 5,
        NonRecursivePartialSync = 6,
        // The platform's pause is over.
        PauseEnd = 7
    };

    // 0 is no failure; 1 to 31 are the failure kinds of the executor.
    using ErrorType = int;

    enum Option : int
    {
        FromSyncChange = 1
    };
    Q_DECLARE_FLAGS(Options, Option)

    static constexpr int DEFAULT_MAX_ATTEMPTS = 10;

    explicit RemoteEventEntity(Src src);
    RemoteEventEntity(const RemoteEventEntity& other);
    RemoteEventEntity& operator=(const RemoteEventEntity& other);
    ~RemoteEventEntity() override = default;

    void copy(const RemoteEventEntity& other);

    Src getSource() const { return src_; }
    long long getEventId() const { return eventId_; }
    void setEventId(long long id) { eventId_ = id; }
    long long getTargetId() const { return targetId_; }
    void setTargetId(long long id) { targetId_ = id; }
    long long getParentId() const { return parentId_; }
    void setParentId(long long id) { parentId_ = id; }
    bool getStatus() const { return processed_; }
    // Handled also spends the attempt budget, so nothing tries it again.
    void setStatus(bool handled);
    std::string getAuthorId() const { return authorId_; }
    void setAuthorId(std::string id) { authorId_ = std::move(id); }
    int getEventType() const { return type_; }
    void setEventType(EventType type);
    SpecialType getSpecialType() const { return specialType_; }
    void setSpecialType(SpecialType type) { specialType_ = type; }
    ErrorType getErrorType() const { return errorType_; }
    void setErrorType(ErrorType type) { errorType_ = type; }
    int getTaskId() const { return taskId_; }
    void setTaskId(int id) { taskId_ = id; }
    bool getPriority() const { return priority_; }
    void setPriority(bool p) { priority_ = p; }
    bool mustCheckVersion() const { return checkVersion_; }
    void setCheckVersion(bool c) { checkVersion_ = c; }
    long long getRelatedEventId() const { return relatedEventId_; }
    void setRelatedEventId(long long id) { relatedEventId_ = id; }
    bool isInitEvent() const { return init_; }
    void setIsInitEvent(bool i) { init_ = i; }
    bool ignoreConflict() const { return ignoreConflict_; }
    void setIgnoreConflict(bool i) { ignoreConflict_ = i; }
    std::string getFileName() const { return fileName_; }
    void setFileName(std::string name) { fileName_ = std::move(name); }
    std::string getFullPath() const { return fullPath_; }
    void setFullPath(std::string path) { fullPath_ = std::move(path); }
    std::string getParentFolderPath() const { return parentFolderPath_; }
    void setParentFolderPath(std::string path) { parentFolderPath_ = std::move(path); }
    bool isProcess() const { return isProcess_; }
    void setIsProcess(bool p) { isProcess_ = p; }
    bool getErrorAlreadyNotified() const { return errorNotified_; }
    void setErrorAlreadyNotified(bool n) { errorNotified_ = n; }
    int getNumberOfAttempt() const { return attempts_; }
    int getMaxAttempt() const { return maxAttempts_; }
    void setMaxAttempt(int max) { maxAttempts_ = max; }
    int getTransferId() const { return transferId_; }
    void setTransferId(int id) { transferId_ = id; }
    bool canDisplayNotification() const { return displayNotification_; }
    void setDisplayNotification(bool d) { displayNotification_ = d; }
    void setHideEvent(bool h) { hide_ = h; }
    bool getHideEvent() const { return hide_; }
    int getRetryCounter() const { return retryCounter_; }
    void setRetryCounter(int count) { retryCounter_ = count; }
    QDateTime getLastRetryDate() const { return lastRetryDate_; }
    void setLastRetryDate(QDateTime date) { lastRetryDate_ = std::move(date); }
    Options getOptions() const { return options_; }
    void setOptions(Options options) { options_ = options; }
    unsigned long long getRelatedSyncChange() const { return relatedSyncChange_; }
    void setRelatedSyncChange(unsigned long long id) { relatedSyncChange_ = id; }
    bool isDelayedEvent() const { return delayed_; }
    // A record without event id can never be delayed.
    void setIsDelayedEvent(bool delayed);

    // The node attached for a download, shared with every copy of the
    // record: attaching another node only lets go of this record's share,
    // and the node is freed once its last holder lets go.
    void setTarget(std::shared_ptr<BaseFileInfo> target) { target_ = std::move(target); }
    const std::shared_ptr<BaseFileInfo>& getTarget() const { return target_; }
    FileInfoCustom* getFileTarget() const;
    // Kept beside getFileTarget for a folder target; nothing calls it today.
    FolderInfoCustom* getFolderTarget() const;

    void addAttempt() { ++attempts_; }
    // Downloads the platform failed wait before going back to the queue.
    int getSpacedRetries() const { return spacedRetries_; }
    void addSpacedRetry() { ++spacedRetries_; }
    // A try refused only because another operation of the client held the
    // path waits for that hold to end: the try counts as a wait, not an attempt.
    void spendWaitInsteadOfAttempt();
    int getHoldWaits() const { return holdWaits_; }
    // What the try waits for at the held path: the path's hold to end, or
    // (a folder deletion) the user's moves into that folder to be handled,
    // or (an edit of a file the trees do not hold yet) the file's creation
    // queued before it to land; that wait names no path.
    enum class HoldKind
    {
        Path,
        MoveInto,
        Creation
    };
    // The local path whose hold refused the last try; empty when none did.
    const std::string& getHeldPath() const { return heldPath_; }
    HoldKind getHoldKind() const { return holdKind_; }
    void setHeldPath(std::string path, HoldKind kind = HoldKind::Path)
    {
        heldPath_ = std::move(path);
        holdKind_ = kind;
    }
    bool isValidEvent() const { return attempts_ <= maxAttempts_; }
    void dropEvent();
    void resetEventAttempt();

    // "dd/MM/yyyy" of the local date; empty for a null date.
    std::string getLastRetryDateStr() const;
    // Midnight of the day; a text that does not parse gives a null date.
    void setLastRetryDateStr(const std::string& text);

    // The one-line form of every log line that names the event, such as
    // "id=1234 type=del_dir cible=567 parent=89".
    std::string toString() const;
    // What the form prints for a type: its name, or its number when it has none.
    static std::string typeText(int type);

    // Process-wide counter: returns its value, then adds one (first value 0).
    static unsigned long long getGuid();

private:
    unsigned long long guid_;
    Src src_;
    long long eventId_ = 0;
    long long targetId_ = 0;
    long long parentId_ = 0;
    std::atomic<bool> processed_{false};
    std::string authorId_;
    int type_ = None;
    SpecialType specialType_ = NoSpecial;
    ErrorType errorType_ = 0;
    int taskId_ = 0;
    bool priority_ = false;
    bool checkVersion_ = false;
    long long relatedEventId_ = 0;
    bool init_ = false;
    bool ignoreConflict_ = false;
    std::string fileName_;
    std::string fullPath_;
    std::string parentFolderPath_;
    bool firstTypeFlag_ = true;
    bool secondTypeFlag_ = false;
    bool isProcess_ = false;
    bool errorNotified_ = false;
    int attempts_ = 0;
    int spacedRetries_ = 0;
    int maxAttempts_ = DEFAULT_MAX_ATTEMPTS;
    int transferId_ = 0;
    bool displayNotification_ = true;
    bool hide_ = false;
    bool delayed_ = false;
    int retryCounter_ = 0;
    QDateTime lastRetryDate_;
    Options options_;
    std::shared_ptr<BaseFileInfo> target_;
    unsigned long long relatedSyncChange_ = 0;
    int holdWaits_ = 0;
    std::string heldPath_;
    HoldKind holdKind_ = HoldKind::Path;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(RemoteEventEntity::Options)
